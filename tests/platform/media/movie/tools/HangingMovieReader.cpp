// A stand-in for the serving movie reader (skelliper-movie-reader --serve)
// whose readings never end: it takes requests on its standard input as the
// real one does, forks each reading as the app's own child into its process
// group and says "pid N" on the answer pipe, but the child never answers.
// Neither asks to die with the app (no parent-death signal) and both ignore
// every signal they can, so only the app's ending, killing the group, ends
// them.
#include "platform/media/movie/reader/MovieReaderRequest.h"

#include <csignal>
#include <cstring>
#include <sched.h>
#include <string>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

void ignoreWhatCanBeIgnored()
{
    for (int signal = 1; signal < NSIG; ++signal)
        if (signal != SIGKILL && signal != SIGSTOP && signal != SIGCHLD)
            std::signal(signal, SIG_IGN);
}

} // namespace

int main()
{
    ignoreWhatCanBeIgnored();
    for (;;) {
        MovieReaderRequest request {};
        alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
        iovec data { &request, sizeof request };
        msghdr message {};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        ssize_t got = ::recvmsg(0, &message, MSG_CMSG_CLOEXEC);
        if (got < 0)
            continue;
        if (got == 0)
            return 0;
        int fds[2] = { -1, -1 };
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        if (header && header->cmsg_type == SCM_RIGHTS && header->cmsg_len == CMSG_LEN(sizeof fds))
            std::memcpy(fds, CMSG_DATA(header), sizeof fds);
        pid_t child = pid_t(::syscall(SYS_clone, CLONE_PARENT | SIGCHLD, nullptr, nullptr, nullptr, nullptr));
        if (child == 0) {
            for (;;)
                ::pause();
        }
        std::string said = "pid " + std::to_string(child) + "\n";
        if (fds[1] >= 0 && child > 0)
            (void)!::write(fds[1], said.data(), said.size());
        ::close(fds[0]);
        ::close(fds[1]);
    }
}
