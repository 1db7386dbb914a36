#pragma once

// The worker behind the Craft media library and each Craft repository: one
// serial queue that runs the calls one at a time, in call order, and posts
// each completion to the main executor, so completions arrive in call order
// too. Errors travel as they were thrown (a CraftError stays a CraftError).
// Callers on another worker use wait(), which runs the call on this queue and
// hands back its result or rethrows its error.

#include "platform/MainExecutor.h"
#include "platform/SerialQueue.h"

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace velorama {

template <class T> struct CraftOutcome {
    std::optional<T> value;
    std::exception_ptr error;
};

class CraftWorker {
public:
    CraftWorker(MainExecutor& main, std::string label) : main_(main), queue_(std::move(label)) {}

    template <class T> void run(std::function<T()> work, std::function<void(CraftOutcome<T>)> done)
    {
        queue_.async([this, work = std::move(work), done = std::move(done)]() mutable {
            CraftOutcome<T> outcome;
            try {
                outcome.value.emplace(work());
            } catch (...) {
                outcome.error = std::current_exception();
            }
            main_.post([done = std::move(done), outcome = std::move(outcome)]() mutable {
                if (done) done(std::move(outcome));
            });
        });
    }

    void run(std::function<void()> work, std::function<void(std::exception_ptr)> done)
    {
        queue_.async([this, work = std::move(work), done = std::move(done)]() mutable {
            std::exception_ptr error;
            try {
                work();
            } catch (...) {
                error = std::current_exception();
            }
            main_.post([done = std::move(done), error]() mutable {
                if (done) done(error);
            });
        });
    }

    template <class Work> auto wait(Work&& work) -> decltype(work())
    {
        using T = decltype(work());
        std::exception_ptr error;
        if constexpr (std::is_void_v<T>) {
            queue_.sync([&] {
                try {
                    work();
                } catch (...) {
                    error = std::current_exception();
                }
            });
            if (error) std::rethrow_exception(error);
        } else {
            std::optional<T> result;
            queue_.sync([&] {
                try {
                    result.emplace(work());
                } catch (...) {
                    error = std::current_exception();
                }
            });
            if (error) std::rethrow_exception(error);
            return std::move(*result);
        }
    }

private:
    MainExecutor& main_;
    SerialQueue queue_;
};

} // namespace velorama
