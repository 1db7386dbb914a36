/*
 * Checks DirectUpdates against a local HTTPS server that offers a feed and, under the same path
 * plus .sig, its signature. Keys are made when the test runs, so publish() can sign any body with
 * the right key or a foreign one, while the public half goes into the settings. A test publishes a
 * feed, builds the object with updates() and compares the kind, message and page that check()
 * returns. The last test takes the asynchronous way, whose result arrives only while the main
 * executor is pumped. The feed and signature strings are shared with the server's handler and
 * guarded by a mutex.
 */
#include "services/DirectUpdates.h"

#include "platform/Base64.h"
#include "support/HttpsTestServer.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

using namespace velorama;
using velorama::testing::HttpsTestServer;

namespace {

// A signing key made by OpenSSL for this test run.
struct SigningKey {
    // Each instance generates its own pair, so two SigningKey objects never stand for the same
    // signer.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"),
                                                            EVP_PKEY_free};

    std::string publicKeyBase64() const
    {
        // A raw Ed25519 public key is 32 bytes long, which is also the decoded length that the
        // configuration check demands.
        std::vector<uint8_t> raw(32);
        size_t length = raw.size();
        EVP_PKEY_get_raw_public_key(key.get(), raw.data(), &length);
        return base64::encode(raw);
    }

    std::string sign(const std::string& data) const
    {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        std::vector<uint8_t> signature(64);
        size_t length = signature.size();
        // Ed25519 hashes internally, so no digest is named here, and the data has to be signed in
        // a single call rather than in parts.
        EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get());
        EVP_DigestSign(ctx.get(), signature.data(), &length, reinterpret_cast<const uint8_t*>(data.data()), data.size());
        // The signature is published with a final newline, as a text file would have, and the
        // successful cases show that check() accepts it. A configured key with such a newline is
        // refused.
        return base64::encode(signature) + "\n";
    }
};

TEST(DirectUpdates, IsConfiguredNeedsAnHttpsFeedAndA32ByteKey)
{
    // Base64 turns each group of three bytes, even an incomplete one, into four characters. Keys
    // of 31, 32 and 33 bytes all need 11 groups and give 44 characters, so the length of the text
    // cannot tell them apart and the decoded length has to.
    const std::string key32 = base64::encode(std::vector<uint8_t>(32, 7));
    ASSERT_EQ(key32.size(), 44u);
    // The scheme must be https in lower case, and whitespace is refused before, inside and after
    // the key.
    struct Case {
        const char* feed;
        std::optional<std::string> key;
        bool configured;
    } cases[] = {
        {"https://updates.example/feed.json", key32, true},
        {"http://updates.example/feed.json", key32, false},
        {"HTTPS://updates.example/feed.json", key32, false},
        {"", key32, false},
        {"updates.example/feed.json", key32, false},
        {"https://updates.example/feed.json", std::nullopt, false},
        {"https://updates.example/feed.json", base64::encode(std::vector<uint8_t>(31, 7)), false},
        {"https://updates.example/feed.json", base64::encode(std::vector<uint8_t>(33, 7)), false},
        {"https://updates.example/feed.json", key32.substr(0, 20) + "\n" + key32.substr(20), false},
        {"https://updates.example/feed.json", key32 + "\n", false},
        {"https://updates.example/feed.json", " " + key32, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.feed) + " " + c.key.value_or("(none)"));
        EXPECT_EQ(DirectUpdates::isConfiguredFor(c.feed, c.key), c.configured);
    }
}

class UpdateFeedTest : public ::testing::Test {
protected:
    // The members that the handler uses are declared before the server, so they exist before the
    // first request and outlive the server when the fixture is destroyed.
    SigningKey signer;
    std::mutex mutex;
    std::string feed, signature;
    HttpsTestServer server{[this](const HttpsTestServer::Request& request) {
        std::lock_guard lock(mutex);
        if (request.path == "/feed.json") return HttpsTestServer::Response{200, feed};
        if (request.path == "/feed.json.sig") return HttpsTestServer::Response{200, signature};
        if (request.path == "/moved.json")
            return HttpsTestServer::Response{302, "", {"Location: http://127.0.0.1:" + std::to_string(server.port()) + "/feed.json"}};
        // The feed and its signature each have a redirect, so both can be fetched by starting from
        // the hop name.
        if (request.path == "/hop.json") return HttpsTestServer::Response{302, "", {"Location: /feed.json"}};
        if (request.path == "/hop.json.sig") return HttpsTestServer::Response{302, "", {"Location: /feed.json.sig"}};
        if (request.path == "/loop.json") return HttpsTestServer::Response{302, "", {"Location: /loop.json"}};
        return HttpsTestServer::Response{404};
    }};

    void publish(const std::string& body, const SigningKey& by)
    {
        // Requests are answered while the test runs, so the lock keeps the handler from reading a
        // string that is being replaced.
        std::lock_guard lock(mutex);
        feed = body;
        signature = by.sign(body);
    }

    DirectUpdates updates(const std::string& path, const std::string& key)
    {
        // The running version is 1.4.0 with build 120; the expected results in the table below are
        // measured against it.
        return DirectUpdates(DirectUpdates::Settings{server.url(path), key, "1.4.0", "120", server.caFile().string()});
    }
};

TEST_F(UpdateFeedTest, OffersOnlyANewerVersionFromAFeedSignedWithTheConfiguredKey)
{
    // Parts of a version are compared as numbers: 10 is more than 4, so 1.10.0 is newer than
    // 1.4.0, although it would sort before it as text.
    const std::string newer = R"({"version":"1.10.0","build":"131","url":"https://velorama.example/download"})";
    SigningKey stranger;
    // A null message marks a failure for which just the common prefix is checked. When versions
    // are equal the build decides: 1.4 counts as 1.4.0, and build 121 is above 120, so it is
    // offered. The build may be a string, a number or absent.
    struct Case {
        const char* name;
        std::string path;
        std::string body;
        const SigningKey* signedBy;
        bool flipByte;
        UpdateCheckResult::Kind expected;
        const char* message;
    } cases[] = {
        {"newer version", "/feed.json", newer, &signer, false, UpdateCheckResult::Kind::updateAvailable,
         "Velorama 1.10.0 is available."},
        {"through an https redirect", "/hop.json", newer, &signer, false, UpdateCheckResult::Kind::updateAvailable,
         "Velorama 1.10.0 is available."},
        {"same version", "/feed.json", R"({"version":"1.4.0","build":"120","url":"https://velorama.example/"})",
         &signer, false, UpdateCheckResult::Kind::upToDate, "Velorama is up to date."},
        {"older version", "/feed.json", R"({"version":"1.3.9","url":"https://velorama.example/"})", &signer, false,
         UpdateCheckResult::Kind::upToDate, "Velorama is up to date."},
        {"same version, newer build", "/feed.json", R"({"version":"1.4","build":121,"url":"https://velorama.example/"})",
         &signer, false, UpdateCheckResult::Kind::updateAvailable, "Velorama 1.4 is available."},
        {"one flipped byte", "/feed.json", newer, &signer, true, UpdateCheckResult::Kind::failed, nullptr},
        {"signed with another key", "/feed.json", newer, &stranger, false, UpdateCheckResult::Kind::failed, nullptr},
        {"redirect to http", "/moved.json", newer, &signer, false, UpdateCheckResult::Kind::failed, nullptr},
        {"page over http", "/feed.json", R"({"version":"9.0","url":"http://velorama.example/"})", &signer, false,
         UpdateCheckResult::Kind::failed, nullptr},
        {"no feed", "/missing.json", newer, &signer, false, UpdateCheckResult::Kind::failed, nullptr},
        {"endless redirects", "/loop.json", newer, &signer, false, UpdateCheckResult::Kind::failed, nullptr},
        {"feed over 64 KiB", "/feed.json",
         R"({"version":"9.0","url":"https://velorama.example/","notes":")" + std::string(64 * 1024, 'x') + "\"}",
         &signer, false, UpdateCheckResult::Kind::failed, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The body is signed as it stands, so the feed with an http page and the oversized one
        // carry valid signatures and are refused for their content. The notes alone fill 65,536
        // bytes, and the other fields push that feed over the limit.
        publish(c.body, *c.signedBy);
        if (c.flipByte) {
            std::lock_guard lock(mutex);
            // This turns 1.10.0 into 2.10.0, which is still well-formed JSON with a newer version,
            // so the signature check is what has to refuse it.
            feed[feed.find("1.10.0")] = '2'; // same length, signature of the original
        }
        // The settings hold the signer's key whoever signed the body, which is what makes the feed
        // signed by the stranger fail.
        const UpdateCheckResult result = updates(c.path, signer.publicKeyBase64()).check();
        EXPECT_EQ(result.kind, c.expected) << result.message;
        if (c.message) {
            EXPECT_EQ(result.message, c.message);
        } else {
            EXPECT_EQ(result.message.rfind("Couldn’t check for updates: ", 0), 0u) << result.message;
            EXPECT_FALSE(result.page);
        }
        if (c.expected == UpdateCheckResult::Kind::updateAvailable) {
            ASSERT_TRUE(result.page);
            EXPECT_EQ(result.page->absoluteString(), c.body.find("download") != std::string::npos
                                                          ? "https://velorama.example/download"
                                                          : "https://velorama.example/");
        }
    }
}

// A build without a readable version of its own offers nothing and says why,
// rather than blaming a good feed.
TEST_F(UpdateFeedTest, ABuildWithoutAVersionOffersNothing)
{
    // The feed is valid, signed and newer than any usual version, so the failure below can only
    // come from the build's own version.
    publish(R"({"version":"1.10.0","build":"131","url":"https://velorama.example/download"})", signer);
    for (const char* own : {"", "  ", "unknown"}) {
        SCOPED_TRACE(std::string("build version '") + own + "'");
        DirectUpdates noVersion(
            DirectUpdates::Settings{server.url("/feed.json"), signer.publicKeyBase64(), own, "120", server.caFile().string()});
        const UpdateCheckResult result = noVersion.check();
        EXPECT_EQ(result.kind, UpdateCheckResult::Kind::failed);
        EXPECT_EQ(result.message, "Couldn’t check for updates: this build has no version number.");
        EXPECT_FALSE(result.page);
        // The version found in the feed must not appear in the result either.
        EXPECT_TRUE(result.version.empty());
    }
    // A feed's unreadable version is still the feed's fault.
    publish(R"({"version":"soon","url":"https://velorama.example/"})", signer);
    // updates() supplies the readable version 1.4.0, so this time the message names the feed.
    EXPECT_EQ(updates("/feed.json", signer.publicKeyBase64()).check().message,
              "Couldn’t check for updates: the update feed’s version isn’t readable.");
}

TEST_F(UpdateFeedTest, ChecksRunOnlyWhenAskedAndReportOnTheMainLoop)
{
    publish(R"({"version":"2.0.0","url":"https://velorama.example/"})", signer);
    MainExecutor main;
    std::optional<UpdateCheckResult> reported;
    {
        DirectUpdates configured = updates("/feed.json", signer.publicKeyBase64());
        EXPECT_TRUE(server.requests().empty()); // constructing checks nothing
        configured.checkForUpdates(main, [&](const UpdateCheckResult& r) { reported = r; });
        // The result is handed over through the executor, so the loop has to pump it. 500 rounds
        // of 10 ms allow about five seconds.
        for (int i = 0; i < 500 && !reported; ++i) {
            main.pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ASSERT_TRUE(reported);
    EXPECT_EQ(reported->message, "Velorama 2.0.0 is available.");

    const size_t before = server.requests().size();
    // The key is missing here, so the object isn't configured although the feed address is valid.
    DirectUpdates unconfigured(DirectUpdates::Settings{server.url("/feed.json"), std::nullopt, "1.0", "", std::nullopt});
    EXPECT_FALSE(unconfigured.isConfigured());
    unconfigured.checkForUpdates(main, [&](const UpdateCheckResult&) { ADD_FAILURE() << "checked"; });
    // Gives a request sent by mistake time to reach the server, and its result time to be posted,
    // before both are checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    main.pump();
    EXPECT_EQ(server.requests().size(), before);
}

} // namespace
