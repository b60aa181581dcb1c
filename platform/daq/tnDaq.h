#pragma once

// Data-acquisition board layer (in place of the Measurement Computing Universal Library). Start-up declares
// the library revision the system was written against and switches error handling to "return codes only".
// The board operations themselves (thermocouple scans, digital output, board information) join this layer
// with the board service.
namespace tnDaq
{
// Returns 0, as the library does for a revision it supports.
int declareRevision(float *apRevision);
// anReporting: 0 no printing; anHandling: 0 never stop the process. Returns 0.
int setErrorHandling(int anReporting, int anHandling);

// What was declared; 0 before the first declaration.
float declaredRevision();
// True when errors are only returned (no printing, no stopping), which is what the callers rely on.
bool errorsReturnedOnly();
} // namespace tnDaq
