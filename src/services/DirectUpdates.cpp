/*
 * Finds out whether a newer release is on offer by fetching a small feed and its detached
 * signature, checking one against the other and comparing version numbers. `checkForUpdates` moves
 * the work to the serial queue and posts the result back, while `check` does it all on the calling
 * thread and turns each failure into a `failed` result with its reason. The feed is parsed only
 * after its signature has matched. The settings, the configured flag and the decoded key are set
 * in the constructor and only read afterwards, so `check` can use them from the queue's thread.
 */
#include "services/DirectUpdates.h"

#include "BuildConfiguration.h"
#include "platform/Base64.h"
#include "platform/HttpsClient.h"
#include "platform/JsonCoding.h"
#include "platform/Localization.h"
#include "radio/RadioStation.h"

#include <openssl/evp.h>

#include <charconv>
#include <memory>

namespace velorama {

namespace {

// Response caps in bytes. A 64-byte signature takes 88 Base64 characters, so its cap leaves ample
// room for a line break.
constexpr size_t kFeedLimit = 64 * 1024;
constexpr size_t kSignatureLimit = 1024;

UpdateCheckResult failed(const std::string& reason)
{
    UpdateCheckResult result;
    result.kind = UpdateCheckResult::Kind::failed;
    result.message = localizedWith("Couldn’t check for updates: %@", reason);
    return result;
}

// Ed25519 does its own hashing, so the digest argument stays null and the message is verified in
// one call rather than in chunks. Any OpenSSL result other than 1, errors included, counts as no
// match.
bool verifyEd25519(const std::vector<uint8_t>& key, const std::vector<uint8_t>& signature, const std::string& data)
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!pkey || !ctx) return false;
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
    return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(),
                            reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
}

// Dotted numbers, compared part by part ("1.10" is newer than "1.9"); nothing
// for text that is not one.
std::optional<std::vector<uint64_t>> versionParts(const std::string& text)
{
    std::vector<uint64_t> parts;
    size_t start = 0;
    while (true) {
        const size_t dot = std::min(text.find('.', start), text.size());
        uint64_t value = 0;
        const char* first = text.data() + start;
        const char* last = text.data() + dot;
        auto [end, ec] = std::from_chars(first, last, value);
        // The part must be digits from end to end: "1..2", "1." and empty text fail on an empty
        // part, "1.2b" on the leftover character, "-1" because the value is unsigned, and a part
        // too large for 64 bits on the error code.
        if (first == last || ec != std::errc() || end != last) return std::nullopt;
        parts.push_back(value);
        if (dot == text.size()) break;
        start = dot + 1;
    }
    return parts;
}

// Negative, zero or positive as a is older, the same or newer than b.
int compareVersions(std::vector<uint64_t> a, std::vector<uint64_t> b)
{
    const size_t n = std::max(a.size(), b.size());
    // Missing parts count as zero, so "1.2" equals "1.2.0" and is older than "1.2.1". The vectors
    // are taken by value, so the padding stays local.
    a.resize(n, 0);
    b.resize(n, 0);
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

HttpsResult fetch(const std::string& url, size_t limit, const std::optional<std::string>& caFile)
{
    HttpsRequest request;
    request.url = url;
    request.maxResponseBytes = limit;
    request.timeoutSeconds = 30;
    request.caFile = caFile;
    return performHttps(request);
}

// Returns the reason a fetch can't be used, or nothing for a completed 2xx answer. A completed
// transfer with status 404 is a failure too, so its body never reaches the signature check.
std::optional<std::string> fetchFailure(const HttpsResult& result)
{
    if (result.outcome != HttpsResult::Outcome::completed) return result.error;
    if (result.status < 200 || result.status >= 300) return "the server answered with status " + std::to_string(result.status);
    return std::nullopt;
}

} // namespace

DirectUpdates& DirectUpdates::shared()
{
    static DirectUpdates updates(Settings{build::updateFeedURL,
                                          *build::updatePublicKey ? std::optional<std::string>(build::updatePublicKey)
                                                                  : std::nullopt,
                                          build::version, build::buildNumber, std::nullopt});
    return updates;
}

bool DirectUpdates::isConfiguredFor(const std::string& feedURL, const std::optional<std::string>& publicKey)
{
    auto url = Url::parse(feedURL);
    if (!url || url->scheme() != "https") return false;
    if (!publicKey) return false;
    auto key = base64::decode(*publicKey);
    return key && key->size() == 32;
}

DirectUpdates::DirectUpdates(Settings settings) : settings_(std::move(settings))
{
    isConfigured_ = isConfiguredFor(settings_.feedURL, settings_.publicKey);
    // `isConfiguredFor` has already decoded this same text to 32 bytes, so both dereferences hold
    // a value. When updating isn't configured the key stays empty, and `check` returns before
    // using it.
    if (isConfigured_) key_ = *base64::decode(*settings_.publicKey);
}

void DirectUpdates::checkForUpdates(MainExecutor& main, std::function<void(const UpdateCheckResult&)> completion)
{
    if (!isConfigured_) return;
    // The task keeps a plain `this` and a reference to `main`, so both must live until the result
    // has been posted. The completion is copied into the posted task and runs wherever `main` runs
    // its work.
    queue_.async([this, &main, completion = std::move(completion)] {
        UpdateCheckResult result = check();
        main.post([completion, result = std::move(result)] { completion(result); });
    });
}

UpdateCheckResult DirectUpdates::check() const
{
    if (!isConfigured_) return failed(localized("updating isn’t configured in this build."));
    // Without a version of its own the build has nothing to compare an offer with: nothing is offered.
    const auto current = versionParts(settings_.currentVersion);
    if (!current) return failed(localized("this build has no version number."));

    const HttpsResult feed = fetch(settings_.feedURL, kFeedLimit, settings_.caFile);
    if (auto failure = fetchFailure(feed)) return failed(*failure);
    // Feed and signature come from separate requests, so a feed replaced between the two gives a
    // mismatch, and the check ends as failed.
    const HttpsResult signatureFile = fetch(settings_.feedURL + ".sig", kSignatureLimit, settings_.caFile);
    if (auto failure = fetchFailure(signatureFile)) return failed(*failure);

    std::string signatureText = signatureFile.body;
    // Exactly one line break is dropped, with "\r\n" tested first because such text also ends with
    // "\n". Anything else around the Base64 is left for the decoder to judge.
    if (signatureText.ends_with("\r\n"))
        signatureText.resize(signatureText.size() - 2);
    else if (signatureText.ends_with("\n"))
        signatureText.pop_back();
    auto signature = base64::decode(signatureText);
    if (!signature || signature->size() != 64) return failed(localized("the update feed’s signature is malformed."));
    if (!verifyEd25519(key_, *signature, feed.body))
        return failed(localized("the update feed’s signature doesn’t match."));

    // Only signed bytes are read from here on.
    std::string version, build;
    std::optional<Url> page;
    try {
        const Json json = Json::parse(feed.body);
        version = json::requireString(json, "version");
        // The build is optional and may be a string or an integer: "120" and 120 both end up as
        // the text "120". A missing member leaves it empty, which skips the build comparison
        // below.
        if (const Json* b = json::optionalMember(json, "build"))
            build = b->is_string() ? b->get<std::string>() : std::to_string(json::decodeInt(*b, "build"));
        page = Url::parse(json::requireString(json, "url"));
    } catch (const std::exception&) {
        return failed(localized("the update feed isn’t readable."));
    }
    if (!page || !isCredentialFreeHTTPSURL(*page)) return failed(localized("the update feed’s page isn’t an HTTPS address."));
    const auto offered = versionParts(version);
    if (!offered) return failed(localized("the update feed’s version isn’t readable."));

    int order = compareVersions(*offered, *current);
    // The build only breaks a tie between equal versions: 1.4 build 120 is offered to 1.4 build
    // 118, but 1.3 build 200 is not. If either build isn't a dotted number the order stays zero
    // and the answer is up to date.
    if (order == 0 && !build.empty() && !settings_.currentBuild.empty()) {
        auto offeredBuild = versionParts(build);
        auto currentBuild = versionParts(settings_.currentBuild);
        if (offeredBuild && currentBuild) order = compareVersions(*offeredBuild, *currentBuild);
    }
    UpdateCheckResult result;
    if (order > 0) {
        result.kind = UpdateCheckResult::Kind::updateAvailable;
        result.message = localizedWith("Velorama %@ is available.", version);
        result.page = page;
        result.version = version;
    } else {
        result.kind = UpdateCheckResult::Kind::upToDate;
        result.message = localized("Velorama is up to date.");
    }
    return result;
}

} // namespace velorama
