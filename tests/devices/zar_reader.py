"""Independent reader of a gauge recording: checks every entry and prints one line per record.

Usage: zar_reader.py FILE EXPECTED_COUNT FIRST_INDEX CHANNEL
Exit 0 when the file holds exactly EXPECTED_COUNT entries of magic 0xFEED0DAB and length 8432 whose scan
indices count up from FIRST_INDEX on CHANNEL, with valid peak and sample counts; 1 otherwise.
"""
import struct
import sys

ENTRY = 8 + 8432


def main():
    path, expected, first, channel = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    data = open(path, "rb").read()
    if len(data) != expected * ENTRY:
        print("size %d != %d x %d" % (len(data), expected, ENTRY))
        return 1
    for n in range(expected):
        entry = data[n * ENTRY:(n + 1) * ENTRY]
        magic, length = struct.unpack_from("<II", entry, 0)
        if magic != 0xFEED0DAB or length != 8432:
            print("entry %d: header %#x %d" % (n, magic, length))
            return 1
        index, chan, status, inp_gain = struct.unpack_from("<HHIf", entry, 8)
        scaling, = struct.unpack_from("<d", entry, 8 + 16)
        num_peaks, = struct.unpack_from("<I", entry, 8 + 32)
        peaks = struct.unpack_from("<16d", entry, 8 + 40)
        num_samples, = struct.unpack_from("<I", entry, 8 + 232)
        samples = struct.unpack_from("<4098h", entry, 8 + 236)
        if index != (first + n) % 65536 or chan != channel:
            print("entry %d: index %d channel %d" % (n, index, chan))
            return 1
        if num_peaks > 16 or num_samples > 4098 or abs(scaling - 0.002) > 1e-12:
            print("entry %d: counts %d %d scaling %r" % (n, num_peaks, num_samples, scaling))
            return 1
        if samples[96] != 96 or samples[97] != 0 or abs(peaks[1] - 400.0) > 1e-9:
            print("entry %d: payload differs" % n)
            return 1
        print("%d %d %#x %.3f %d" % (index, chan, status, inp_gain, num_peaks))
    return 0


if __name__ == "__main__":
    sys.exit(main())
