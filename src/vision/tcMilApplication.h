#pragma once

// The image-processing library's process-wide objects (application and system).
class tcMilApplication
{
public:
    // Releases them at process exit, after the camera calibration that uses them is gone. Safe to call when
    // nothing was allocated, and more than once.
    static void shutdown();

    // Lets the platform data make the camera calibration and release the library at exit. The program calls
    // it once at start-up, before the platform data is made.
    static void installImaging();
};
