/*
 * Runs a test body without root's file rights. An ordinary user runs it in the current process;
 * root forks, drops its rights in the child and reads the outcome from the exit status.
 */
#include "support/UnprivilegedUser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velorama::testing {

bool runAsUnprivilegedUser(const std::function<void()>& body)
{
    if (::geteuid() != 0) {
        body();
        return !::testing::Test::HasFailure();
    }
    // Looked up before the fork, so a missing user is recorded as a failure in the parent's test.
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody) {
        ADD_FAILURE() << "there is no user 'nobody' to drop to";
        return false;
    }
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    // Anything still buffered would be copied by the fork and could be printed twice.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = ::fork();
    if (child < 0) {
        ADD_FAILURE() << "fork failed";
        return false;
    }
    if (child == 0) {
        // Group first: once the user is dropped, the group can no longer change.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 || ::setresuid(uid, uid, uid) != 0 ||
            ::geteuid() == 0) {
            std::fprintf(stderr, "could not drop to the user nobody\n");
            ::_exit(2);
        }
        body();
        const bool failed = ::testing::Test::HasFailure();
        // _exit does not flush stdio, so the body's output must be flushed here.
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(failed ? 1 : 0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace velorama::testing
