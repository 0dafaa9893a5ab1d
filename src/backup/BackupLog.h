#pragma once

#include <QLoggingCategory>

// The backup manager's log (its category is "BackupManager"): folder paths, counts and
// outcomes, never anything copied.
Q_DECLARE_LOGGING_CATEGORY(lcBackup)
