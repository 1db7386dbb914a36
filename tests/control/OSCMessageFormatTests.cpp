// What the OSC parser accepts and what the address table makes of it,
// including hostile datagrams.

#include "control/OSCReceiver.h"
#include "support/OSCDatagram.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace velorama {
namespace {

using testing::OSCDatagram;

// "command" or "error:<case>", from parse and map together.
std::string outcome(const std::vector<uint8_t>& bytes)
{
    // Parsing comes first and its error wins; an address is looked up only when the whole
    // datagram, arguments included, could be read. Both stages share the prefix "error:", so the
    // text alone doesn't say which one refused.
    auto message = OSCReceiver::parseMessage(bytes);
    if (!message) return "error:" + describe(message.error());
    auto command = OSCReceiver::makeCommand(message->address, message->arguments);
    if (!command) return "error:" + describe(command.error());
    return describe(*command);
}

// One datagram and the exact text that outcome must return for it. The name serves only to
// identify the row when it fails.
struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string expected;
};

TEST(OSCMessageFormat, ParseAndMapGiveTheTablesResults)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    auto withPaddingByte = OSCDatagram::bare("/velorama/next").bytes;
    // Only the padding byte is changed, so the string still ends at the NUL before it and the
    // address is unaffected.
    withPaddingByte[15] = 0x7F;   // "/velorama/next" is 14 bytes: NUL at 14, padding at 15
    // The longest text a select command accepts; the table adds one more byte to go over the
    // limit.
    const std::string text512(512, 'a');
    // The prefix is 10 bytes, so 246 more make exactly 256.
    const std::string address256 = "/velorama/" + std::string(246, 'x');
    const std::string address257 = address256 + "y";

    // Ranges are treated differently by address. Intensity and parameters clamp finite numbers to
    // 0..1, while a tempo outside 30..300 is refused. A beat is rounded with halves away from
    // zero, so 2.5 gives 3 and -2.5 gives -3, and must then fit 32 bits: -2^31 passes, 2^31
    // doesn't. Auto asks only whether the number differs from zero, which is why -0.0 is false and
    // NaN is true; elsewhere NaN and infinity are errors.
    const std::vector<Case> cases = {
        // Fixed addresses and their arguments.
        {"next with tags", OSCDatagram::bare("/velorama/next").bytes, "performance(nextVisual)"},
        {"next without tags", OSCDatagram().text("/velorama/next").bytes, "error:truncated"},
        {"ignored arguments still parse", OSCDatagram().text("/velorama/blackout").text(",s").text("x").bytes,
         "performance(blackout)"},
        {"previous", OSCDatagram::bare("/velorama/previous").bytes, "performance(previousVisual)"},
        {"freeze", OSCDatagram::bare("/velorama/freeze").bytes, "performance(freeze)"},
        {"drop", OSCDatagram::bare("/velorama/drop").bytes, "performance(drop)"},
        {"build", OSCDatagram::bare("/velorama/build").bytes, "performance(build)"},
        {"breakdown", OSCDatagram::bare("/velorama/breakdown").bytes, "performance(breakdown)"},
        {"no flash address", OSCDatagram::bare("/velorama/flash").bytes, "error:unsupportedPath"},
        {"intensity 1.7 clamps", OSCDatagram::withFloat("/velorama/intensity", 1.7f).bytes, "intensity(1)"},
        {"intensity -0.5 clamps", OSCDatagram::withFloat("/velorama/intensity", -0.5f).bytes, "intensity(0)"},
        {"intensity int 0", OSCDatagram::withInt("/velorama/intensity", 0).bytes, "intensity(0)"},
        {"intensity text", OSCDatagram::withText("/velorama/intensity", "x").bytes, "error:invalidArgument"},
        {"intensity none", OSCDatagram::bare("/velorama/intensity").bytes, "error:missingArgument"},
        {"intensity NaN", OSCDatagram::withFloat("/velorama/intensity", nan).bytes, "error:invalidArgument"},
        {"intensity +inf", OSCDatagram::withFloat("/velorama/intensity", inf).bytes, "error:invalidArgument"},
        {"intensity -inf", OSCDatagram::withFloat("/velorama/intensity", -inf).bytes, "error:invalidArgument"},
        {"auto T", OSCDatagram().text("/velorama/auto").text(",T").bytes, "auto(true)"},
        {"auto F", OSCDatagram().text("/velorama/auto").text(",F").bytes, "auto(false)"},
        {"auto -0.0", OSCDatagram::withFloat("/velorama/auto", -0.0f).bytes, "auto(false)"},
        {"auto NaN", OSCDatagram::withFloat("/velorama/auto", nan).bytes, "auto(true)"},
        {"auto int 5", OSCDatagram::withInt("/velorama/auto", 5).bytes, "auto(true)"},
        {"auto text", OSCDatagram::withText("/velorama/auto", "on").bytes, "error:invalidArgument"},
        {"bpm 29.99", OSCDatagram::withFloat("/velorama/clock/bpm", 29.99f).bytes, "error:invalidArgument"},
        {"bpm 30", OSCDatagram::withFloat("/velorama/clock/bpm", 30.0f).bytes, "clockBPM(30)"},
        {"bpm 300", OSCDatagram::withFloat("/velorama/clock/bpm", 300.0f).bytes, "clockBPM(300)"},
        {"bpm 300.1", OSCDatagram::withFloat("/velorama/clock/bpm", 300.1f).bytes, "error:invalidArgument"},
        {"bpm int 120", OSCDatagram::withInt("/velorama/clock/bpm", 120).bytes, "clockBPM(120)"},
        {"bpm NaN", OSCDatagram::withFloat("/velorama/clock/bpm", nan).bytes, "error:invalidArgument"},
        {"bpm inf", OSCDatagram::withFloat("/velorama/clock/bpm", inf).bytes, "error:invalidArgument"},
        {"beat 2.5", OSCDatagram::withFloat("/velorama/clock/beat", 2.5f).bytes, "clockBeat(3)"},
        {"beat -2.5", OSCDatagram::withFloat("/velorama/clock/beat", -2.5f).bytes, "clockBeat(-3)"},
        {"beat 3e9", OSCDatagram::withFloat("/velorama/clock/beat", 3.0e9f).bytes, "error:invalidArgument"},
        {"beat -2^31", OSCDatagram::withFloat("/velorama/clock/beat", -2147483648.0f).bytes,
         "clockBeat(-2147483648)"},
        {"beat 2^31", OSCDatagram::withFloat("/velorama/clock/beat", 2147483648.0f).bytes, "error:invalidArgument"},
        {"beat NaN", OSCDatagram::withFloat("/velorama/clock/beat", nan).bytes, "error:invalidArgument"},
        {"beat -inf", OSCDatagram::withFloat("/velorama/clock/beat", -inf).bytes, "error:invalidArgument"},
        {"beat int", OSCDatagram::withInt("/velorama/clock/beat", -7).bytes, "clockBeat(-7)"},
        {"clock start", OSCDatagram::bare("/velorama/clock/start").bytes, "clockRunning(true)"},
        {"clock stop", OSCDatagram::bare("/velorama/clock/stop").bytes, "clockRunning(false)"},
        {"select visual", OSCDatagram::withText("/velorama/visual/select", "Aurora").bytes, "selectVisual(Aurora)"},
        {"select visual 512 bytes", OSCDatagram::withText("/velorama/visual/select", text512).bytes,
         "selectVisual(" + text512 + ")"},
        {"select visual 513 bytes", OSCDatagram::withText("/velorama/visual/select", text512 + "b").bytes,
         "error:invalidArgument"},
        {"select visual none", OSCDatagram::bare("/velorama/visual/select").bytes, "error:invalidArgument"},
        {"select bank", OSCDatagram::withText("/velorama/bank/select", "Set A").bytes, "selectBank(Set A)"},
        // Parameters: the name is checked before the argument.
        {"parameter speed", OSCDatagram::withFloat("/velorama/parameter/speed", 0.4f).bytes, "parameter(speed, 0.4)"},
        {"parameter clamps", OSCDatagram::withFloat("/velorama/parameter/speed", 2.0f).bytes, "parameter(speed, 1)"},
        {"parameter with slash", OSCDatagram::withFloat("/velorama/parameter/a/b", 0.4f).bytes,
         "error:invalidArgument"},
        {"parameter name first", OSCDatagram::bare("/velorama/parameter/a/b").bytes, "error:invalidArgument"},
        {"parameter empty name", OSCDatagram::withFloat("/velorama/parameter/", 0.4f).bytes, "error:invalidArgument"},
        {"parameter 129-byte name", OSCDatagram::withFloat("/velorama/parameter/" + std::string(129, 'p'), 0.4f).bytes,
         "error:invalidArgument"},
        {"parameter no argument", OSCDatagram::bare("/velorama/parameter/speed").bytes, "error:missingArgument"},
        {"parameter NaN", OSCDatagram::withFloat("/velorama/parameter/speed", nan).bytes, "error:invalidArgument"},
        {"parameter inf", OSCDatagram::withFloat("/velorama/parameter/speed", inf).bytes, "error:invalidArgument"},
        {"parameter prefix without slash", OSCDatagram::withFloat("/velorama/parameter", 0.4f).bytes,
         "error:unsupportedPath"},
        // Addresses.
        {"capital letter", OSCDatagram::bare("/Velorama/next").bytes, "error:unsupportedPath"},
        {"trailing slash", OSCDatagram::bare("/velorama/next/").bytes, "error:unsupportedPath"},
        {"bundle", OSCDatagram().text("#bundle").word(0).word(1).bytes, "error:unsupportedPath"},
        {"space", OSCDatagram::bare("/velorama/ne xt").bytes, "error:unsupportedPath"},
        {"asterisk", OSCDatagram::bare("/velorama/*").bytes, "error:unsupportedPath"},
        {"no leading slash", OSCDatagram::bare("velorama/next").bytes, "error:unsupportedPath"},
        {"non-ASCII address", OSCDatagram::bare("/velorama/n\xC3\xA9xt").bytes, "error:unsupportedPath"},
        {"256-byte address is not in the table", OSCDatagram::withFloat(address256, 0.5f).bytes,
         "error:unsupportedPath"},
        {"257-byte address", OSCDatagram::withFloat(address257, 0.5f).bytes, "error:unsupportedPath"},
        // Format.
        {"empty datagram", {}, "error:truncated"},
        {"unterminated address", OSCDatagram().raw({'/', 'v', 'e', 'l'}).bytes, "error:unterminatedString"},
        {"tags without comma", OSCDatagram().text("/velorama/next").text("f").float32(1).bytes,
         "error:invalidTypeTag"},
        {"empty tag string", OSCDatagram().text("/velorama/next").text("").bytes, "error:invalidTypeTag"},
        {"double tag", OSCDatagram().text("/velorama/intensity").text(",d").word(0).word(0).bytes,
         "error:unsupportedType(d)"},
        {"blob tag", OSCDatagram().text("/velorama/intensity").text(",b").word(0).bytes, "error:unsupportedType(b)"},
        {"i and f with four bytes", OSCDatagram().text("/velorama/intensity").text(",if").int32(1).bytes,
         "error:truncated"},
        {"T and F consume nothing", OSCDatagram().text("/velorama/auto").text(",TFf").float32(0.25f).bytes,
         "auto(true)"},
        {"later argument must parse", OSCDatagram().text("/velorama/intensity").text(",fs").float32(0.5f).raw({'a'}).bytes,
         "error:unterminatedString"},
        {"trailing bytes ignored", OSCDatagram::withFloat("/velorama/intensity", 0.5f).raw({1, 2, 3}).bytes,
         "intensity(0.5)"},
        {"non-zero padding accepted", withPaddingByte, "performance(nextVisual)"},
        {"overlong UTF-8 text", OSCDatagram().text("/velorama/visual/select").text(",s").raw({0xC0, 0xAF, 0, 0}).bytes,
         "error:invalidUTF8"},
        {"surrogate UTF-8 text", OSCDatagram().text("/velorama/visual/select").text(",s").raw({0xED, 0xA0, 0x80, 0}).bytes,
         "error:invalidUTF8"},
        {"cut UTF-8 text", OSCDatagram().text("/velorama/visual/select").text(",s").raw({'a', 0xE2, 0x82, 0}).bytes,
         "error:invalidUTF8"},
        {"invalid UTF-8 address", OSCDatagram().raw({'/', 0xFF, 0, 0}).text(",").bytes, "error:invalidUTF8"},
        {"valid non-ASCII text", OSCDatagram::withText("/velorama/visual/select", "N\xC3\xA9on \xF0\x9F\x8C\x88").bytes,
         "selectVisual(N\xC3\xA9on \xF0\x9F\x8C\x88)"},
    };
    for (const auto& c : cases) {
        // The row's name is printed because the raw bytes of a failing datagram would say little.
        EXPECT_EQ(outcome(c.bytes), c.expected) << c.name;
    }
    // The table expects the same error for 256 and 257 bytes. This check shows that the shorter
    // address gets through the parser and is refused only by makeCommand.
    EXPECT_TRUE(OSCReceiver::parseMessage(OSCDatagram::withFloat(address256, 0.5f).bytes).ok())
        << "256 bytes are the longest address";
}

TEST(OSCMessageFormat, APaddedStringMovesByItsLengthPlusFourRoundedDown)
{
    // (text length + 4) rounded down to a multiple of 4: 0→4, 3→4, 4→8, 7→8.
    const std::pair<std::vector<uint8_t>, size_t> table[] = {
        {{0, 9, 9, 9, 9, 9, 9, 9}, 4},
        {{'a', 'b', 'c', 0, 9, 9, 9, 9}, 4},
        {{'a', 'b', 'c', 'd', 0, 9, 9, 9}, 8},
        {{'a', 'b', 'c', 'd', 'e', 'f', 'g', 0}, 8},
    };
    for (const auto& [bytes, expected] : table) {
        // Each row starts at 0, so the offset afterwards equals the distance moved.
        size_t offset = 0;
        auto text = OSCReceiver::readPaddedString(bytes, offset);
        // Stops the test here on failure, since the offset would not have moved and the next check
        // would mislead.
        ASSERT_TRUE(text.ok());
        EXPECT_EQ(offset, expected);
    }
    // The NUL is there but the padding runs past the end.
    size_t offset = 0;
    // Four letters and their NUL take 5 bytes, but the padded string needs 8, so finding the NUL
    // is not enough for a successful read.
    const std::vector<uint8_t> shortPadding = {'a', 'b', 'c', 'd', 0};
    EXPECT_EQ(OSCReceiver::readPaddedString(shortPadding, offset).error(), OSCError::of(OSCError::Kind::truncated));
    EXPECT_EQ(offset, 0u) << "a failed read leaves the offset alone";
    // An offset already past the 5 bytes must be refused before anything is read there.
    offset = 8;
    EXPECT_EQ(OSCReceiver::readPaddedString(shortPadding, offset).error(), OSCError::of(OSCError::Kind::truncated));
}

TEST(OSCMessageFormat, ArgumentReadersLookOnlyAtTheFirstArgument)
{
    // The second argument has the type stringArgument wants, so a reader that searched the list
    // would succeed where an error is expected.
    const std::vector<OSCValue> floatThenText = {OSCValue::float32(0.75f), OSCValue::string("ignored")};
    // The results are dereferenced directly, which is valid only because these calls must succeed;
    // the failing ones are checked through error().
    EXPECT_EQ(*OSCReceiver::floatArgument(floatThenText), 0.75f);
    EXPECT_EQ(OSCReceiver::stringArgument(floatThenText).error(), OSCError::of(OSCError::Kind::invalidArgument));
    // Rounds to the nearest integer with halves away from zero: -0.5 becomes -1, not 0, while 0.49
    // falls to 0.
    EXPECT_EQ(*OSCReceiver::int32Argument({OSCValue::float32(-0.5f)}), -1);
    EXPECT_EQ(*OSCReceiver::int32Argument({OSCValue::float32(0.49f)}), 0);
    // Numbers convert in both directions between integer and float, so a sender may use either
    // tag.
    EXPECT_EQ(*OSCReceiver::floatArgument({OSCValue::int32(-3)}), -3.0f);
    // Text is not interpreted, not even the word "true"; a switch needs a boolean or a number.
    EXPECT_EQ(OSCReceiver::boolArgument({OSCValue::string("true")}).error(),
              OSCError::of(OSCError::Kind::invalidArgument));
    // The conversion is one way: a number can serve as a boolean, but a boolean can't serve as a
    // number.
    EXPECT_EQ(OSCReceiver::floatArgument({OSCValue::boolean(true)}).error(),
              OSCError::of(OSCError::Kind::invalidArgument));
    // An empty list gives different errors by reader: invalidArgument for text, missingArgument
    // for numbers. The table relies on the same split for a select and an intensity without
    // arguments.
    EXPECT_EQ(OSCReceiver::stringArgument({}).error(), OSCError::of(OSCError::Kind::invalidArgument));
    EXPECT_EQ(OSCReceiver::int32Argument({}).error(), OSCError::of(OSCError::Kind::missingArgument));
}

TEST(OSCMessageFormat, HostileDatagramsFailWithAnErrorAndNeverCrash)
{
    // A valid message cut at every byte offset.
    const auto full = OSCDatagram()
                          .text("/velorama/parameter/speed")
                          .text(",fisTF")
                          .float32(0.5f)
                          .int32(7)
                          .text("trailing text")
                          .bytes;
    // Confirms that the uncut message works, since otherwise the failing cuts would prove nothing.
    // Only the first float reaches the command, though the other arguments had to parse too.
    ASSERT_EQ(outcome(full), "parameter(speed, 0.5)");
    // Every shorter length must fail, even a cut in the final padding: at 59 bytes the text and
    // its NUL are there, but its 16-byte block is one short.
    for (size_t cut = 0; cut < full.size(); ++cut) {
        // Copies the part into a vector of its own, so the parser is given the shortened length
        // and nothing of the rest.
        const std::vector<uint8_t> part(full.begin(), full.begin() + long(cut));
        EXPECT_FALSE(OSCReceiver::parseMessage(part).ok()) << "cut at " << cut;
    }

    // 16,000 "f" tags followed by a single float's bytes.
    auto manyTags = OSCDatagram().text("/velorama/intensity").text("," + std::string(16000, 'f')).float32(1.0f).bytes;
    // The first tag uses up the only four bytes and the second finds none, so the parser fails
    // there instead of trusting the number of tags.
    EXPECT_EQ(outcome(manyTags), "error:truncated");

    // Seeded random bytes, and valid messages with random bytes changed: the
    // parser may accept or refuse them, but must stay inside the datagram.
    std::mt19937 random(20261214);
    std::uniform_int_distribution<int> byte(0, 255);
    int parsed = 0;
    // Even rounds test pure noise of 0 to 95 bytes. Odd rounds start from the valid message,
    // because noise seldom gets past the address and would leave the argument code nearly
    // untouched.
    for (int round = 0; round < 20000; ++round) {
        std::vector<uint8_t> bytes;
        if (round % 2 == 0) {
            bytes.resize(size_t(random() % 96));
            for (auto& b : bytes) b = uint8_t(byte(random));
        } else {
            bytes = full;
            // Changes one to four positions. The same position may be drawn twice or get its old
            // value back, so some rounds change less than the count suggests.
            for (int flips = 1 + int(random() % 4); flips > 0; --flips) bytes[random() % bytes.size()] = uint8_t(byte(random));
            // The new length runs from 0 to the full 60 bytes inclusive; the added 1 is what lets
            // a message keep its whole length.
            bytes.resize(random() % (bytes.size() + 1));
        }
        auto message = OSCReceiver::parseMessage(bytes);
        // A parsed message goes on to the address table, so odd addresses and arguments exercise
        // that step as well. Its result is ignored because either answer is acceptable.
        if (message) {
            ++parsed;
            (void)OSCReceiver::makeCommand(message->address, message->arguments);
        }
    }
    // Guards the test itself: if no round parsed, makeCommand would not have been reached in this
    // loop.
    EXPECT_GT(parsed, 0) << "the mutated messages should sometimes still parse";
}

TEST(OSCMessageFormat, LocalNetworkModeHearsOnlyLocalSenderRanges)
{
    const std::pair<const char*, bool> table[] = {
        {"10.1.2.3", true},       {"172.31.255.255", true}, {"192.168.0.1", true},   {"169.254.1.1", true},
        {"127.0.0.2", true},      {"::1", true},            {"fe80::1", true},       {"febf::1", true},
        {"fd00::1", true},        {"fc00::1", true},        {"::ffff:192.168.1.1", true},
        {"172.32.0.1", false},    {"172.15.0.1", false},    {"8.8.8.8", false},      {"192.169.0.1", false},
        {"2001:db8::1", false},   {"fec0::1", false},       {"::ffff:8.8.8.8", false}, {"::", false},
    };
    for (const auto& [text, kept] : table) {
        // sockaddr_storage is large and aligned enough for either family. Zeroing it leaves the
        // port and the IPv6 scope at 0, so only the family and address vary between rows.
        sockaddr_storage storage{};
        socklen_t length = 0;
        if (std::string_view(text).find(':') == std::string_view::npos) {
            auto& in = reinterpret_cast<sockaddr_in&>(storage);
            in.sin_family = AF_INET;
            // inet_pton returns 1 only for a well-formed address; stopping on anything else keeps
            // a typing error in the table from being judged as the all-zero address.
            ASSERT_EQ(inet_pton(AF_INET, text, &in.sin_addr), 1) << text;
            length = sizeof in;
        } else {
            auto& in6 = reinterpret_cast<sockaddr_in6&>(storage);
            in6.sin6_family = AF_INET6;
            ASSERT_EQ(inet_pton(AF_INET6, text, &in6.sin6_addr), 1) << text;
            // The length is that of the family's own structure, not of the larger storage, as a
            // socket call would report it.
            length = sizeof in6;
        }
        EXPECT_EQ(OSCReceiver::isLocalNetworkSender(reinterpret_cast<const sockaddr*>(&storage), length), kept)
            << text;
    }
}

TEST(OSCMessageFormat, OnlyThePortErrorHasTheBridgesSentence)
{
    // The sentence is compared byte for byte and contains a typographic apostrophe, so a straight
    // one in either place makes this fail.
    EXPECT_EQ(localizedDescription(OSCError::of(OSCError::Kind::invalidPort)), "The OSC port can’t be used.");
    EXPECT_NE(localizedDescription(OSCError::unsupportedType('d')).find("d"), std::string::npos);
}

} // namespace
} // namespace velorama
