/*
 * Splits a mixed byte stream with a small state machine and turns each finished metadata block
 * into a title. consume checks what is still owed, metadata before length byte before audio, takes
 * as much of it as the chunk holds and looks again. finishBlock passes the collected bytes to
 * streamTitle and then sets up the next audio run. The counters outlive a call, so chunks must
 * arrive in stream order and none may be skipped.
 */
#include "radio/ICYAudioDemultiplexer.h"

#include <algorithm>

namespace velorama {

namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::span<const uint8_t> bytes)
{
    size_t i = 0;
    while (i < bytes.size()) {
        const uint8_t b = bytes[i];
        size_t length;
        uint32_t min, cp;
        if (b < 0x80) { ++i; continue; }
        // min is the smallest value that needs this length, which catches overlong forms: C0 80
        // decodes to 0, below 0x80, and is refused at the end of the loop.
        if ((b & 0xE0) == 0xC0) { length = 2; min = 0x80; cp = b & 0x1F; }
        else if ((b & 0xF0) == 0xE0) { length = 3; min = 0x800; cp = b & 0x0F; }
        else if ((b & 0xF8) == 0xF0) { length = 4; min = 0x10000; cp = b & 0x07; }
        else return false;
        if (i + length > bytes.size()) return false;
        for (size_t k = 1; k < length; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (bytes[i + k] & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

void appendUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Code points of valid UTF-8 text.
std::vector<uint32_t> codePoints(std::string_view text)
{
    std::vector<uint32_t> out;
    for (size_t i = 0; i < text.size();) {
        const uint8_t b = uint8_t(text[i]);
        // The lead byte alone gives the length, with no bounds check, so the text must be valid
        // UTF-8; streamTitle sees to that and cuts only at ASCII marks, never inside a sequence.
        const size_t length = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : 4;
        uint32_t cp = length == 1 ? b : length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
        for (size_t k = 1; k < length; ++k) cp = (cp << 6) | (uint8_t(text[i + k]) & 0x3F);
        out.push_back(cp);
        i += length;
    }
    return out;
}

bool isControl(uint32_t cp) { return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F); }

} // namespace

std::optional<std::string> ICYAudioDemultiplexer::streamTitle(std::span<const uint8_t> metadata)
{
    std::string text;
    if (isValidUtf8(metadata)) {
        text.assign(metadata.begin(), metadata.end());
    } else {
        for (uint8_t b : metadata) appendUtf8(text, b); // Latin-1 is the first 256 code points
    }
    static constexpr std::string_view opening = "StreamTitle='";
    const size_t start = text.find(opening);
    if (start == std::string::npos) return std::nullopt;
    const size_t from = start + opening.size();
    // Only the pair ends the title, so a lone apostrophe stays: StreamTitle='Don't Stop'; gives
    // Don't Stop.
    const size_t end = text.find("';", from);
    if (end == std::string::npos) return std::nullopt;

    std::string title;
    size_t kept = 0;
    for (uint32_t cp : codePoints(std::string_view(text).substr(from, end - from))) {
        if (isControl(cp)) continue;
        // Control characters are skipped before this count, so they use up none of the limit.
        if (kept++ == maxTitleCodePoints) break;
        appendUtf8(title, cp);
    }
    return title;
}

void ICYAudioDemultiplexer::consume(std::span<const uint8_t> chunk, std::vector<uint8_t>& audio)
{
    if (interval_ < 1) {
        audio.insert(audio.end(), chunk.begin(), chunk.end());
        return;
    }
    size_t i = 0;
    while (i < chunk.size()) {
        if (remainingMetadata_ > 0) {
            const size_t n = size_t(std::min<int64_t>(remainingMetadata_, int64_t(chunk.size() - i)));
            metadata_.insert(metadata_.end(), chunk.begin() + i, chunk.begin() + i + n);
            remainingMetadata_ -= int64_t(n);
            i += n;
            if (remainingMetadata_ == 0) finishBlock();
        } else if (expectsLength_) {
            // The byte counts units of 16: 3 announces 48 bytes, and 255 the largest block, 4080.
            remainingMetadata_ = int64_t(chunk[i++]) * 16;
            expectsLength_ = false;
            // Zero means no block follows, so audio resumes here without finishBlock and the title
            // stays.
            if (remainingMetadata_ == 0) remainingAudio_ = interval_;
        } else {
            const size_t n = size_t(std::min<int64_t>(remainingAudio_, int64_t(chunk.size() - i)));
            audio.insert(audio.end(), chunk.begin() + i, chunk.begin() + i + n);
            remainingAudio_ -= int64_t(n);
            i += n;
            if (remainingAudio_ == 0) expectsLength_ = true;
        }
    }
}

std::vector<uint8_t> ICYAudioDemultiplexer::consume(std::span<const uint8_t> chunk)
{
    std::vector<uint8_t> audio;
    audio.reserve(chunk.size());
    consume(chunk, audio);
    return audio;
}

void ICYAudioDemultiplexer::finishBlock()
{
    // A block without a title leaves the last one in place, while an empty StreamTitle='';
    // replaces it with an empty string.
    if (auto found = streamTitle(metadata_)) title_ = std::move(found);
    metadata_.clear();
    remainingAudio_ = interval_;
}

} // namespace velorama
