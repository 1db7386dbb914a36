/*
 * Checks the separation of ICY radio bodies into audio and titles. After each interval of audio
 * bytes comes a length byte that counts units of 16, then that much metadata text. The
 * demultiplexer strips these blocks, passes the audio on and remembers the latest complete title,
 * carrying its position from one consume call to the next. Small builders make the bodies, which
 * are then fed whole, byte by byte, split in two, or as random data.
 */
#include "radio/ICYAudioDemultiplexer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace velorama;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A metadata block: the length byte, then the text padded with zero bytes.
Bytes block(std::string_view text)
{
    // Rounds up to whole units of 16. StreamTitle='One'; has 18 characters, so the length byte is
    // 2 and the block takes 33 bytes. The text may have at most 255 * 16 = 4080 characters, or the
    // length no longer fits its byte.
    const size_t length = (text.size() + 15) / 16;
    Bytes out{uint8_t(length)};
    out.insert(out.end(), text.begin(), text.end());
    out.resize(1 + length * 16, 0);
    return out;
}

Bytes audio(size_t count, uint8_t seed)
{
    Bytes out(count);
    // Steps of 7 wrap around at 256 and repeat only after 256 bytes, and different seeds start at
    // different values, so lost, doubled or swapped audio shows up in a comparison.
    for (size_t i = 0; i < count; ++i) out[i] = uint8_t(seed + i * 7);
    return out;
}

Bytes join(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

} // namespace

TEST(ICYAudioDemultiplexer, BlocksAndTitles)
{
    const std::string longTitle(600, 'x');
    struct Case {
        const char* name;
        int64_t interval;
        Bytes body;
        Bytes audio;
        // Empty means no title was ever read; an empty string means the station sent a blank one,
        // which replaces the title before it.
        std::optional<std::string> title;
    };
    // Some bodies are built to exact sizes. In "255-long block" the title part has 18 characters,
    // so 255 * 16 - 18 more fill the largest block possible. In "body ends inside a block" the
    // length 3 promises 48 bytes but 18 follow, so even a title with its closing quote is not
    // taken until the block is complete. In "Latin-1" the lone byte E9 is not valid UTF-8 and
    // comes out as the two-byte form of the same letter.
    const std::vector<Case> cases = {
        {"interval 0 passes everything", 0, bytes("StreamTitle='x';\x01\x02"), bytes("StreamTitle='x';\x01\x02"),
         std::nullopt},
        {"negative interval passes everything", -5, audio(40, 1), audio(40, 1), std::nullopt},
        {"empty block", 16, join({audio(16, 1), {0}, audio(16, 2)}), join({audio(16, 1), audio(16, 2)}), std::nullopt},
        {"title", 16, join({audio(16, 1), block("StreamTitle='Night Drive';StreamUrl='';"), audio(16, 2)}),
         join({audio(16, 1), audio(16, 2)}), "Night Drive"},
        {"the latest title wins", 4,
         join({audio(4, 1), block("StreamTitle='One';"), audio(4, 2), block("StreamTitle='Two';"), audio(3, 3)}),
         join({audio(4, 1), audio(4, 2), audio(3, 3)}), "Two"},
        {"no opening keeps the last", 4,
         join({audio(4, 1), block("StreamTitle='One';"), audio(4, 2), block("streamtitle='Two';")}),
         join({audio(4, 1), audio(4, 2)}), "One"},
        {"no closing keeps the last", 4,
         join({audio(4, 1), block("StreamTitle='One';"), audio(4, 2), block("StreamTitle='Two")}),
         join({audio(4, 1), audio(4, 2)}), "One"},
        {"empty title", 4, join({audio(4, 1), block("StreamTitle='One';"), audio(4, 2), block("StreamTitle='';")}),
         join({audio(4, 1), audio(4, 2)}), ""},
        {"600 characters cut to 512", 8, join({audio(8, 1), block("StreamTitle='" + longTitle + "';")}),
         audio(8, 1), std::string(512, 'x')},
        {"Latin-1", 8, join({audio(8, 1), block("StreamTitle='Caf\xE9';")}), audio(8, 1), "Caf\u00E9"},
        {"UTF-8", 8, join({audio(8, 1), block("StreamTitle='Caf\u00E9 \u266B';")}), audio(8, 1), "Caf\u00E9 \u266B"},
        {"control characters removed", 8,
         join({audio(8, 1), block("StreamTitle='A\tB\x1B[31m\x7F%n%s';")}), audio(8, 1), "AB[31m%n%s"},
        {"C1 controls removed", 8, join({audio(8, 1), block("StreamTitle='A\u0085B\u009F';")}), audio(8, 1), "AB"},
        {"255-long block", 8, join({audio(8, 1), block("StreamTitle='Big';" + std::string(255 * 16 - 18, 'p')),
                                    audio(8, 2)}),
         join({audio(8, 1), audio(8, 2)}), "Big"},
        {"body ends inside a block", 8, join({audio(8, 1), Bytes{3}, bytes("StreamTitle='Cut';")}), audio(8, 1),
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ICYAudioDemultiplexer whole(c.interval);
        EXPECT_EQ(whole.consume(c.body), c.audio);
        EXPECT_EQ(whole.title(), c.title);

        // The same body one byte at a time.
        ICYAudioDemultiplexer bytewise(c.interval);
        Bytes out;
        // Here the length byte and each part of the text arrive in separate calls, so this passes
        // only if the position inside a block survives between them.
        for (uint8_t b : c.body) bytewise.consume(std::span(&b, 1), out);
        EXPECT_EQ(out, c.audio);
        EXPECT_EQ(bytewise.title(), c.title);
    }
    // The 600 x title is 512 code points, not 512 bytes, when the characters are wide.
    ICYAudioDemultiplexer wide(1);
    std::string notes;
    for (int i = 0; i < 600; ++i) notes += "\u266B";
    wide.consume(join({audio(1, 0), block("StreamTitle='" + notes + "';")}));
    ASSERT_TRUE(wide.title());
    // Each note takes three bytes, so 512 of them make 1536. Cutting by bytes would give a shorter
    // title and could end in the middle of a character.
    EXPECT_EQ(wide.title()->size(), 512u * 3);
}

TEST(ICYAudioDemultiplexer, ABodySplitAtAnyOffsetGivesTheSameAudioAndTitle)
{
    const int64_t interval = 100;
    const Bytes body = join({audio(100, 1), block("StreamTitle='First';"), audio(100, 2), Bytes{0}, audio(100, 3),
                             block("StreamTitle='Third \u00E9';StreamUrl='https://x.example/';"), audio(40, 4)});
    ICYAudioDemultiplexer reference(interval);
    const Bytes expected = reference.consume(body);
    // The unsplit result is checked against known audio first; otherwise the loop could only show
    // that the splits agree with each other.
    ASSERT_EQ(expected, join({audio(100, 1), audio(100, 2), audio(100, 3), audio(40, 4)}));
    ASSERT_EQ(reference.title(), "Third \u00E9");
    // The body has 340 audio bytes and blocks of 33, 1 and 65, so 439 bytes and 440 splits. They
    // include empty halves, cuts right before and after a length byte, and one between the two
    // bytes of the accented letter.
    for (size_t a = 0; a <= body.size(); ++a) {
        ICYAudioDemultiplexer split(interval);
        Bytes out;
        split.consume(std::span(body).first(a), out);
        split.consume(std::span(body).subspan(a), out);
        ASSERT_EQ(out, expected) << "split at " << a;
        ASSERT_EQ(split.title(), reference.title()) << "split at " << a;
    }
}

TEST(ICYAudioDemultiplexer, SeededRandomBodiesNeverGrowOrFail)
{
    std::mt19937 random(76);
    for (int round = 0; round < 200; ++round) {
        Bytes body(1 + random() % 20000);
        for (auto& b : body) b = uint8_t(random());
        // Intervals run from 1 to 64, so random length bytes are met often. One can announce up to
        // 4080 bytes, more than the largest piece of 3000, so a block may stretch over several
        // calls.
        ICYAudioDemultiplexer demultiplexer(1 + random() % 64);
        Bytes out;
        for (size_t at = 0; at < body.size();) {
            const size_t n = std::min<size_t>(body.size() - at, 1 + random() % 3000);
            demultiplexer.consume(std::span(body).subspan(at, n), out);
            at += n;
        }
        EXPECT_LE(out.size(), body.size());
        // The limit is 512 code points, and UTF-8 needs at most four bytes for each.
        if (demultiplexer.title()) { EXPECT_LE(demultiplexer.title()->size(), 512u * 4); }
    }
}
