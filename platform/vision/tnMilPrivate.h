#pragma once

// Internals shared by the layer's files: the object table and error reporting. Not for callers.

#include <memory>
#include <opencv2/core.hpp>

#include "platform/vision/tnMil.h"

namespace tnMil
{
struct tsEdgeChain;

namespace detail
{
struct tsCalModel;

enum teKind { eApp, eSystem, eBuffer, eCalibration };

struct tsObject
{
    teKind meKind = eBuffer;
    MIL_ID mnOwner = 0;                        // application of a system, system of a buffer or calibration
    cv::Mat mcMat;                             // buffers: CV_8UC1 or CV_8UC3 (R, G, B), maybe a view
    cv::Mat mcRegion;                          // buffers: 8-bit mask, empty = whole buffer
    std::shared_ptr<const tsCalModel> mpCal;   // buffers: attached calibration; calibrations: their model
    MIL_ID mnCalId = 0;                        // buffers: id of the attached calibration
    tfErrorHook mfHook;                        // applications
};
typedef std::shared_ptr<tsObject> tpObject;

MIL_ID addObject(const tpObject &apObject);
// The object, or null after reporting "invalid identifier" on behalf of apFunction.
tpObject object(MIL_ID anId, teKind aeKind, const char *apFunction);
// Reports an error through the hook of the application that owns anAnyId (or the only application).
void reportError(const char *apFunction, const QString &arMessage, const QStringList &arSub = QStringList(),
                 MIL_ID anAnyId = 0);
// The buffer's pixels, or an empty Mat after reporting.
cv::Mat bufferMat(MIL_ID anId, const char *apFunction);
// Grey value or R, G, B scalar (in buffer band order) of a colour for a buffer of anBands.
cv::Scalar colourScalar(qint64 anColour, int anBands);
// Centroid, fitted line, extent and line-fit error of a chain from its points (at least one).
void finishChain(tsEdgeChain &arChain);
} // namespace detail
} // namespace tnMil
