// Simulator library version marker.
extern const char *const rize4SimVersion = "1";
