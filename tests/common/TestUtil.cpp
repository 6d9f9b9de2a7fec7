/*
 * Shared test helpers: whole-file reads and writes, a sorted listing of a folder tree, polling the
 * Qt event loop until a condition holds or a timeout passes, flushing pending layout requests, a
 * GoogleTest environment that limits sending to loopback for the whole run, a hook on the next
 * modal dialog, and a scoped lower file size limit. The helpers share no state. The environment
 * must be registered before the tests start, and WhenModal needs a running event loop for its
 * timer to fire.
 */
#include "common/TestUtil.h"

#include "plc/Socket.h"
#include "shell/Formatmask.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <csignal>

namespace kortest {

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool WriteAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // Success needs every byte written. Truncate drops the old tail of a longer file, so a short
    // write still leaves the file changed.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QStringList TreeListing(const QString &folder, const std::function<QString(const QByteArray &)> &describe)
{
    QStringList out;
    // Hidden and System bring in dot files and special files, and NoDotAndDotDot leaves out "."
    // and "..". Without FollowSymlinks, a link to a folder is listed but not entered.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString rel = QDir(folder).relativeFilePath(info.filePath());
        // The link test must come first, because isDir follows a link: a link to a folder would
        // otherwise be listed as a folder.
        if (info.isSymLink())
            out << rel + QStringLiteral("->") + info.symLinkTarget();
        else if (info.isDir())
            out << rel + QLatin1Char('/');
        else
            out << rel + QLatin1Char(':') + describe(ReadAll(info.filePath()));
    }
    // Sorting removes the dependence on the iterator's order, so listings of two equal trees
    // compare equal.
    out.sort();
    return out;
}

bool WaitUntil(const std::function<bool()> &cond, std::chrono::milliseconds timeout)
{
    QElapsedTimer timer;
    timer.start();
    while (!cond()) {
        // On timeout, cond is asked once more, so a condition met during the last sleep still
        // counts as met.
        if (timer.elapsed() >= timeout.count())
            return cond();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

void SettleLayouts()
{
    // A fixed three rounds, because handling one layout request can post new ones, such as a
    // parent's layout reacting to its child's.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
}

long long MsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

namespace {

class TLoopbackGuard : public ::testing::Environment
{
public:
    explicit TLoopbackGuard(bool pointDecimal) : m_pointDecimal(pointDecimal) {}
    void SetUp() override
    {
        // Active for every test in the run; TearDown passes an empty setting to lift it.
        SetSendGuard(LoopbackOnly);
        if (m_pointDecimal) {
            // Starts from the current defaults so only the separator changes.
            TFormatSettings settings = DefaultFormatSettings();
            settings.DecimalSeparator = u'.';
            SetDefaultFormatSettings(settings);
        }
    }
    void TearDown() override { SetSendGuard({}); }

private:
    bool m_pointDecimal;
};

} // namespace

::testing::Environment *AddLoopbackGuard(bool pointDecimal)
{
    // GoogleTest takes ownership of the environment. The pointer is returned so the call can
    // initialize a namespace-scope variable.
    return ::testing::AddGlobalTestEnvironment(new TLoopbackGuard(pointDecimal));
}

void WhenModal(std::function<void(QWidget *)> fn)
{
    // Parented to qApp so it outlives the caller. It polls every 5 ms and acts only on the first
    // modal widget it sees.
    auto *timer = new QTimer(qApp);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, fn] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            timer->stop();
            // Stopped before fn runs, so fn cannot be entered twice. deleteLater defers deletion
            // until this lambda has returned.
            timer->deleteLater();
            fn(modal);
        }
    });
    timer->start();
}

TFileSizeLimit::TFileSizeLimit(rlim_t limit)
{
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the process.
    m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &m_old);
    rlimit lower = m_old;
    // Only the soft limit is lowered. The hard limit is kept, so the destructor can raise the soft
    // limit back without privileges.
    lower.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &lower);
}

TFileSizeLimit::~TFileSizeLimit()
{
    setrlimit(RLIMIT_FSIZE, &m_old);
    std::signal(SIGXFSZ, m_oldHandler);
}

} // namespace kortest
