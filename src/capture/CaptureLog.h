#pragma once

#include <QLoggingCategory>

// Log categories of the plug-ins. Their detail lines (debug level) are off unless
// switched on with QT_LOGGING_RULES, as the program's log call is; warnings show.
// No line carries clipboard content: counts, lengths and reasons only.
Q_DECLARE_LOGGING_CATEGORY(lcFcp)
Q_DECLARE_LOGGING_CATEGORY(lcOcr)
