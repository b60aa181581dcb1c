// Platform layer version marker.
extern const char *const rize4PlatformVersion = "1";
