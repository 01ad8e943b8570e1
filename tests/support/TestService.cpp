/*
 * Runs a bash service script from tests/services with posix_spawn and turns its output into
 * values. start runs "SCRIPT start", parses each export NAME='value' line into m_values, and an
 * empty map means not running; stop runs "SCRIPT stop" only while running and then clears the map.
 * Every call passes through runScript, which adds TESTENV_DIR naming the object's own temporary
 * folder, waits up to 60 seconds, and leaves a reason in m_error on failure.
 */
#include "support/TestService.h"

#include "support/TestEnvironment.h"

#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <utility>
#include <vector>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

TestService::TestService(QString script)
    : m_script(std::move(script))
{
}

TestService::~TestService() { stop(); }

QString TestService::scriptPath(const QString& script)
{
    return OrvaneTest::sourceDir() + QStringLiteral("/tests/services/") + script;
}

bool TestService::start(const QStringList& arguments, const QMap<QString, QString>& environment)
{
    // "start" comes first, then the caller's arguments.
    const std::optional<QString> output = runScript(QStringList{QStringLiteral("start")} + arguments, environment);
    if (!output)
        return false;
    // MultilineOption makes ^ and $ match at each line; other lines of the output, such as
    // progress messages, are ignored. "export A='x'" gives A mapped to x.
    static const QRegularExpression line(QStringLiteral("^export (\\w+)='(.*)'$"),
                                         QRegularExpression::MultilineOption);
    // Cleared before parsing so that values of an earlier start do not survive a new one.
    m_values.clear();
    for (auto it = line.globalMatch(*output); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        m_values.insert(match.captured(1), match.captured(2));
    }
    // The script exited with 0 but exported nothing: start answers false, with the whole output in
    // the reason.
    if (m_values.isEmpty())
        m_error = m_script + QStringLiteral(" printed no variables: ") + *output;
    return isRunning();
}

void TestService::stop()
{
    if (!isRunning())
        return;
    // The script's result is ignored; the values are cleared even when stopping failed, so
    // isRunning turns false either way.
    runScript({QStringLiteral("stop")}, {});
    m_values.clear();
}

std::optional<QString> TestService::run(const QStringList& arguments)
{
    return runScript(arguments, {});
}

namespace {

// The result of one spawned program: whether it started, whether it exited in time, its exit code
// and both captured outputs.
struct ScriptRun
{
    bool started = false;
    bool finished = false; // else killed after the time-out
    int status = -1;       // the exit code, -1 after a signal
    QByteArray output;
    QByteArray errors;
};

// Reads what a pipe holds now (non-blocking); false once it is closed.
bool drainPipe(int fd, QByteArray& into)
{
    // Reads until the pipe is empty or closed; EAGAIN and EINTR answer true (still open), end of
    // file or any other error false.
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0)
            into.append(buffer, got);
        else if (got == 0)
            return false;
        else
            return errno == EAGAIN || errno == EINTR;
    }
}

// Runs a program with posix_spawn, which ThreadSanitizer follows. (QProcess
// starts a child with a vfork-like clone that runs on the memory of the
// starting thread; under ThreadSanitizer that leaves the runtime's state of
// that thread broken, and every later hand-over from it, a mutex released or
// a thread woken, goes unseen.) Waits for the program's exit, not for its
// pipes: a daemon it starts may keep them open.
ScriptRun runProgram(const QStringList& arguments, const QStringList& environment, int timeoutMs)
{
    ScriptRun run;
    int out[2];
    int err[2];
    // Close-on-exec keeps the read ends out of the child; the write ends reach it only through the
    // dup2 actions, and the duplicated descriptors 1 and 2 lose that flag.
    if (::pipe2(out, O_CLOEXEC) != 0)
        return run;
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input is /dev/null, so a script that reads input gets end of file instead of the
    // test's input.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // The byte arrays are all built before any pointer into them is taken, because push_back may
    // move them; they must outlive the spawn call.
    std::vector<QByteArray> argStore;
    std::vector<QByteArray> envStore;
    for (const QString& argument : arguments)
        argStore.push_back(argument.toLocal8Bit());
    for (const QString& entry : environment)
        envStore.push_back(entry.toLocal8Bit());
    std::vector<char*> argv;
    std::vector<char*> envp;
    for (QByteArray& argument : argStore)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    for (QByteArray& entry : envStore)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp looks up argv[0] ("bash") on the search path; the child gets only the given
    // environment.
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    // After a failed spawn, finished stays false and status -1, and the pipes are simply closed.
    run.started = spawned == 0;
    // Non-blocking read ends let drainPipe return when a pipe is empty instead of waiting for
    // more.
    if (run.started) {
        ::fcntl(out[0], F_SETFL, O_NONBLOCK);
        ::fcntl(err[0], F_SETFL, O_NONBLOCK);
        QElapsedTimer timer;
        timer.start();
        int status = 0;
        for (;;) {
            // Wakes on output or after 50 ms, so the exit check below runs at least that often
            // even when the child is silent.
            pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
            ::poll(fds, 2, 50);
            drainPipe(out[0], run.output);
            drainPipe(err[0], run.errors);
            // WNOHANG polls without blocking; once the child is reaped, the pipes are drained once
            // more for output written just before the exit.
            const pid_t done = ::waitpid(pid, &status, WNOHANG);
            if (done == pid) {
                drainPipe(out[0], run.output);
                drainPipe(err[0], run.errors);
                run.finished = true;
                // A child ended by a signal counts as -1, which runScript treats as a failure.
                run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                break;
            }
            // After the time-out the child is killed and reaped; finished stays false.
            if (timer.elapsed() > timeoutMs) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                break;
            }
        }
    }
    ::close(out[0]);
    ::close(err[0]);
    return run;
}

} // namespace

std::optional<QString> TestService::runScript(const QStringList& arguments, const QMap<QString, QString>& environment)
{
    // Caller entries are inserted last, so they replace a system variable or TESTENV_DIR of the
    // same name.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TESTENV_DIR"), m_state.path());
    for (auto it = environment.begin(); it != environment.end(); ++it)
        env.insert(it.key(), it.value());
    // Generous: a daemon's start on a loaded machine can take several seconds.
    const ScriptRun run = runProgram(QStringList{QStringLiteral("bash"), scriptPath(m_script)} + arguments,
                                     env.toStringList(), 60000);
    // Checked in order: not started, timed out, non-zero exit; each leaves its own reason and
    // answers no output.
    if (!run.started) {
        m_error = m_script + QStringLiteral(": cannot run bash");
        return std::nullopt;
    }
    if (!run.finished) {
        m_error = m_script + u' ' + arguments.join(u' ') + QStringLiteral(": no answer within 60 s");
        return std::nullopt;
    }
    if (run.status != 0) {
        // The reason is the script's trimmed standard error, e.g. "slapd.sh: SLAPD_PORT is no port
        // number: ldap"; its standard output is dropped.
        m_error = QString::fromUtf8(run.errors).trimmed();
        return std::nullopt;
    }
    return QString::fromUtf8(run.output);
}
