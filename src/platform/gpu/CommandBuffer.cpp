/*
 * Records passes of commands, submits them once to a queue and tracks them to completion. An
 * encoder opens a pass through beginPass and closes it through endPass, one at a time; commit then
 * moves the status from notEnqueued to committed. markCompleted publishes the result, wakes
 * waiters and drops the retained objects, and reuse readies the buffer for another recording.
 * mutex_ guards the status, times, error and pending handlers, while the recording itself is built
 * without it.
 */
#include "platform/gpu/CommandBuffer.h"

#include "platform/Clock.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/Drawable.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace velorama::gpu {

CommandBuffer::CommandBuffer(const std::shared_ptr<CommandQueue>& queue, std::string label, uint32_t bytesAlignment)
    : queue_(queue), device_(queue->device()), label_(std::move(label)),
      bytesAlignment_(bytesAlignment == 0 ? 256 : bytesAlignment)
{
}

void CommandBuffer::requireRecording(const char* operation) const
{
    if (encoderOpen_) throw std::logic_error(std::string(operation) + " while an encoder is still open");
    std::lock_guard lock(mutex_);
    if (status_ != Status::notEnqueued) throw std::logic_error(std::string(operation) + " after commit");
}

EncodedPass& CommandBuffer::beginPass(PassKind kind, std::string_view label)
{
    requireRecording("making an encoder");
    // passCount_ counts the passes in use; slots beyond it are left from earlier recordings and
    // are taken again before the list grows.
    if (passCount_ == passes_.size()) passes_.emplace_back();
    auto& pass = passes_[passCount_++];
    encoderOpen_ = true;
    pass.kind = kind;
    pass.label.assign(label);
    pass.commands.clear();
    return pass;
}

void CommandBuffer::clearRecording()
{
    // Resetting the descriptors lets go of the attachments they name. Old commands stay in their
    // slot until beginPass clears them.
    for (size_t i = 0; i < passCount_; ++i) passes_[i].renderPass = {};
    passCount_ = 0;
    bytes_.clear();
}

void CommandBuffer::reuse(std::string_view label)
{
    clearRecording();
    retained_.clear();
    // Must go together with retained_: otherwise retain() would skip an object at the remembered
    // address although nothing holds it any more.
    lastRetained_ = nullptr;
    encoderOpen_ = false;
    label_.assign(label);
    std::lock_guard lock(mutex_);
    handlers_.clear();
    status_ = Status::notEnqueued;
    error_.clear();
    commitTime_ = gpuStartTime_ = gpuEndTime_ = 0;
}

void CommandBuffer::endPass() { encoderOpen_ = false; }

void CommandBuffer::retain(std::shared_ptr<const void> object)
{
    // Renderers bind the same object again and again; one reference is enough.
    if (!object || object.get() == lastRetained_) return;
    // Only the latest object is remembered, so binding A, A, B, A stores three references.
    // Duplicates are harmless, as all are dropped together.
    lastRetained_ = object.get();
    retained_.push_back(std::move(object));
}

uint32_t CommandBuffer::appendBytes(const void* bytes, size_t size)
{
    // Rounds the end of the data up to the next multiple of the alignment: with 256, 300 bytes in
    // use give offset 512, and exactly 256 give 256. Division also works for alignments that are
    // not powers of two.
    const size_t offset = (bytes_.size() + bytesAlignment_ - 1) / bytesAlignment_ * bytesAlignment_;
    if (offset + size > UINT32_MAX) throw std::length_error("too many inline bytes in one command buffer");
    bytes_.resize(offset + size);
    if (size > 0) std::memcpy(bytes_.data() + offset, bytes, size);
    // Callers get an offset, not a pointer, because a later append may move the storage.
    return uint32_t(offset);
}

RenderCommandEncoder CommandBuffer::makeRenderCommandEncoder(const RenderPassDescriptor& pass, std::string_view label)
{
    auto& encoded = beginPass(PassKind::render, label);
    encoded.renderPass = pass;
    // Attachments without a texture are fine here, as retain() ignores null.
    for (const auto& color : pass.colorAttachments) retain(color.texture);
    retain(pass.depthAttachment.texture);
    return RenderCommandEncoder(this);
}

ComputeCommandEncoder CommandBuffer::makeComputeCommandEncoder(std::string_view label)
{
    beginPass(PassKind::compute, label);
    return ComputeCommandEncoder(this);
}

BlitCommandEncoder CommandBuffer::makeBlitCommandEncoder(std::string_view label)
{
    beginPass(PassKind::blit, label);
    return BlitCommandEncoder(this);
}

void CommandBuffer::present(const std::shared_ptr<Texture>& texture)
{
    if (!texture) throw std::invalid_argument("present needs a texture");
    // Presenting is a pass of its own, opened and closed in this call, so it throws while an
    // encoder is open or after commit.
    auto& pass = beginPass(PassKind::blit, "present");
    retain(texture);
    pass.commands.emplace_back(command::Present{texture.get(), nullptr});
    endPass();
}

void CommandBuffer::present(const std::shared_ptr<Drawable>& drawable)
{
    if (!drawable || !drawable->texture()) throw std::invalid_argument("present needs a drawable");
    auto& pass = beginPass(PassKind::blit, "present");
    // The command points at both the drawable and its texture, so both are retained.
    retain(drawable);
    retain(drawable->texture());
    pass.commands.emplace_back(command::Present{drawable->texture().get(), drawable.get()});
    endPass();
}

void CommandBuffer::addCompletedHandler(CompletedHandler handler)
{
    std::lock_guard lock(mutex_);
    // Handlers may still be added after commit, up to the moment of completion; a later one would
    // miss its call.
    if (status_ == Status::completed) throw std::logic_error("adding a completed handler after completion");
    handlers_.push_back(std::move(handler));
}

void CommandBuffer::commit()
{
    if (encoderOpen_) throw std::logic_error("committing a command buffer with an open encoder");
    auto queue = queue_.lock();
    if (!queue) throw std::logic_error("committing a command buffer whose queue is gone");
    {
        std::lock_guard lock(mutex_);
        // Check and change share one lock, so of two racing commits just one gets through.
        if (status_ != Status::notEnqueued) throw std::logic_error("committing a command buffer twice");
        status_ = Status::committed;
        commitTime_ = monotonicNow();
    }
    // Submitted with mutex_ released, since it is not recursive and the queue may ask this buffer
    // for its status.
    queue->submit(shared_from_this());
}

bool CommandBuffer::waitUntilCompleted(double timeoutSeconds)
{
    // The render thread does not sleep on the condition: it executes the queue's pending work
    // itself and then has the queue retire this buffer within the timeout.
    if (device_.isRenderThread()) {
        auto queue = queue_.lock();
        if (!queue) return status() == Status::completed;
        queue->executePending();
        return queue->retire(this, timeoutSeconds);
    }
    std::unique_lock lock(mutex_);
    // The steady clock's tick count overflows on huge or infinite waits, so they are capped at a year; NaN waits not at all.
    const double seconds = timeoutSeconds > 0 ? std::min(timeoutSeconds, 365.0 * 86400.0) : 0.0;
    // The predicate is tested before sleeping, so a buffer that has already completed returns at
    // once. The result is false on timeout.
    return completedCondition_.wait_for(lock, std::chrono::duration<double>(seconds),
                                        [this] { return status_ == Status::completed; });
}

CommandBuffer::Status CommandBuffer::status() const
{
    std::lock_guard lock(mutex_);
    return status_;
}

std::string CommandBuffer::error() const
{
    std::lock_guard lock(mutex_);
    return error_;
}

double CommandBuffer::commitTime() const
{
    std::lock_guard lock(mutex_);
    return commitTime_;
}

double CommandBuffer::gpuStartTime() const
{
    std::lock_guard lock(mutex_);
    return gpuStartTime_;
}

double CommandBuffer::gpuEndTime() const
{
    std::lock_guard lock(mutex_);
    return gpuEndTime_;
}

std::vector<CommandBuffer::CompletedHandler>& CommandBuffer::takeHandlers()
{
    std::lock_guard lock(mutex_);
    // Destroys the previous batch with whatever it captured, such as read-back pixels. The
    // returned list stays valid until the next call, and handlers added meanwhile go to handlers_,
    // not into the list being run.
    runningHandlers_.clear();
    runningHandlers_.swap(handlers_);   // both keep their capacity for the buffer's next use
    return runningHandlers_;
}

void CommandBuffer::markCompleted(double gpuStart, double gpuEnd, std::string error)
{
    {
        // Status, times and error change under one lock, so a thread that sees completed also
        // reads the final values.
        std::lock_guard lock(mutex_);
        status_ = Status::completed;
        gpuStartTime_ = gpuStart;
        gpuEndTime_ = gpuEnd;
        error_ = std::move(error);
    }
    completedCondition_.notify_all();
    // The references lasted for the GPU's sake; objects held by nobody else are destroyed here.
    retained_.clear();
    lastRetained_ = nullptr;
}

} // namespace velorama::gpu
