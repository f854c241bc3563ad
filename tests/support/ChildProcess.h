#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <vector>

// Starting the programs a test drives (BRLTTY, an X server, the program
// itself): stdin from /dev/null, stdout and stderr appended to a log file,
// and the child ended with the test, so that a crashed test leaves nothing
// running behind it.
namespace kalmira::test {

struct ChildOptions {
    std::vector<std::string> env; // NAME=value, replacing the test's own NAME
    std::string cwd;              // empty: the test's
    int keepFd = -1;              // a descriptor the child inherits
    int endSignal = SIGKILL;      // what the child gets when the test ends
};

// args[0] is the program's path. -1 when no child could be made; a child
// whose program cannot run exits with 127 (126 for a missing folder).
inline pid_t spawnChild(const std::vector<std::string>& args, const std::string& logFile,
                        const ChildOptions& options = {})
{
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e)
        environment.emplace_back(*e);
    for (const std::string& e : options.env) {
        const std::string name = e.substr(0, e.find('=') + 1);
        std::erase_if(environment, [&](const std::string& have) { return have.rfind(name, 0) == 0; });
        environment.push_back(e);
    }
    std::vector<char*> argv, envp;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    const int logFd = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const int nullFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, options.endSignal);
        ::dup2(nullFd, STDIN_FILENO);
        ::dup2(logFd, STDOUT_FILENO);
        ::dup2(logFd, STDERR_FILENO);
        if (options.keepFd >= 0)
            ::fcntl(options.keepFd, F_SETFD, 0);
        if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0)
            ::_exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(logFd);
    ::close(nullFd);
    return pid;
}

} // namespace kalmira::test
