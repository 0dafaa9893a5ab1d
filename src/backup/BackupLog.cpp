/*
 * Defines the backup log category; by default its debug messages are off.
 */
#include "backup/BackupLog.h"

Q_LOGGING_CATEGORY(lcBackup, "BackupManager", QtInfoMsg)
