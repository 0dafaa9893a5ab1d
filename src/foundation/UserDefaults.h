#pragma once

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QSettings>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <QWaitCondition>

#include <memory>
#include <optional>

namespace qv {

// The program's user defaults: values stored in one settings file under the XDG
// config folder, plus a registration domain that lives only in memory for the
// process. A read sees a stored value first, then a registered default.
// Every change of a stored name is signalled, whoever wrote it.
// A write is on disk when set() returns; reads never wait for one (any thread).
class UserDefaults : public QObject {
    Q_OBJECT
public:
    // The process-wide store, created on first use.
    static UserDefaults &standard();

    // Points the standard store at another file (tests, or a profile chosen on the
    // command line). Drops the registration domain. The previous store stays valid for
    // those that still hold it.
    static void useFile(const QString &path);

    // The file the standard store reads and writes.
    static QString defaultFilePath();
    // Why the settings file at `path` (or its lock file beside it) cannot be used, naming
    // the file: it is there and no regular file (a FIFO would hold the first read for
    // ever). Empty when both are fine. Never blocks.
    static QString fileProblem(const QString &path);

    // Launch arguments of the process (the program's own, without argv[0]).
    static QStringList launchArguments();
    static void setLaunchArguments(const QStringList &args);

    explicit UserDefaults(const QString &path, QObject *parent = nullptr);
    ~UserDefaults() override;

    QString filePath() const;
    // Distinct for every store made in the process.
    quint64 serial() const { return serial_; }

    // Stored value, else registered default, else an invalid QVariant.
    QVariant object(const QString &name) const;
    // Stored value only.
    QVariant storedObject(const QString &name) const;
    bool hasStoredValue(const QString &name) const;
    QVariant registeredDefault(const QString &name) const;

    // Stores the value (removes the name) and signals it. On the GUI thread they are
    // setSoon() and removeSoon(); on any other thread the file is synced before they return.
    void set(const QString &name, const QVariant &value);
    void remove(const QString &name);
    // As set(), but the file is synced before it returns, on any thread: for a value that
    // marks a one-time change to other stored data (the first start's sample items), which
    // a crash between that change and the settings writer's turn would have done twice.
    void setDurably(const QString &name, const QVariant &value);
    // As set() and remove(), but the file is written and synced on a worker, after every
    // such write asked before: for the GUI thread, where a sync of the file waits for the
    // disk, for hundreds of milliseconds while another program fills it. The value is in
    // memory (reads see it) and signalled at once; a later set() or remove() of the name
    // wins over a write still waiting. The program's end waits for these writes
    // (WorkerShutdown), and waitForWrites() does here.
    void setSoon(const QString &name, const QVariant &value);
    void removeSoon(const QString &name);
    // Returns once every write asked on the worker (setSoon, removeSoon, and set() and
    // remove() on the GUI thread) is in the file.
    void waitForWrites();
    void registerDefaults(const QVariantMap &defaults);
    // Registers without signalling; gives the names whose visible value changed, for
    // the caller to signal once it holds no lock of its own.
    QStringList registerDefaultsQuietly(const QVariantMap &defaults);

    // Plain reads: absent or unreadable values give false / 0 / 0.0 / empty.
    bool boolValue(const QString &name) const;
    qint64 integerValue(const QString &name) const;
    double doubleValue(const QString &name) const;
    QString stringValue(const QString &name) const;

    // Writes pending changes to disk.
    void sync();

signals:
    void changed(const QString &name);
    // This store stopped being the standard one (useFile pointed it at another file).
    void retired();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Writes the value (removes the name without one) and syncs the file.
    void store(const QString &name, const std::optional<QVariant> &value);
    // store() on any thread but the GUI thread, storeSoon() on it.
    void write(const QString &name, const std::optional<QVariant> &value);
    void storeSoon(const QString &name, const std::optional<QVariant> &value);
    static void removeWithGroup(QVariantHash &values, const QString &name);
    // The values written soon that are not in the file yet, over `values` (under mutex_).
    void overlayPending(QVariantHash &values) const;
    static QVariant storedForm(const QVariant &value);
    // Every stored value, as the settings object gives it now (under fileMutex_).
    QVariantHash readStored() const;
    static QString normalizedName(const QString &name);

    mutable QMutex fileMutex_; // the settings object and its file; writers take turns
    std::unique_ptr<QSettings> settings_;
    mutable QMutex mutex_;     // the values in memory, which reads see
    QVariantHash stored_;
    QVariantMap registered_;
    // Writes asked with setSoon/removeSoon, by normalised name: the latest one's value and
    // number; a write that finds a later number (or none) is superseded.
    struct Pending {
        std::optional<QVariant> value;
        quint64 number = 0;
    };
    QHash<QString, Pending> pending_;
    quint64 pendingNumber_ = 0;
    int writesQueued_ = 0;
    QWaitCondition writesDone_;
    quint64 serial_;
};

// Conversions from stored values; each gives false in *ok when the value is not of
// the asked type. Strings written by the settings file ("true", "12") are accepted.
bool variantToBool(const QVariant &v, bool *ok);
qint64 variantToInteger(const QVariant &v, bool *ok);
double variantToDouble(const QVariant &v, bool *ok);

} // namespace qv
