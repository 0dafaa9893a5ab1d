/*
 * Gives the plug-ins' log categories their single definition, enabled from info level up.
 */
#include "capture/CaptureLog.h"

Q_LOGGING_CATEGORY(lcFcp, "qv.plugins.fcp", QtInfoMsg)
Q_LOGGING_CATEGORY(lcOcr, "qv.plugins.ocr", QtInfoMsg)
