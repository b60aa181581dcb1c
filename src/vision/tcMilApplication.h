#pragma once

// The image-processing library's process-wide objects (application and system).
class tcMilApplication
{
public:
    // Releases them at process exit, after the camera calibration that uses them is gone. Safe to call when
    // nothing was allocated, and more than once.
    static void shutdown();
};
