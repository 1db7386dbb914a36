#pragma once

// The about window's content: the wordmark, the version and build, and links
// to the maker's and the product's web sites, the privacy policy and the terms
// of service. The addresses come from the build configuration; a link without
// a valid HTTPS address is not drawn.

#include "ui/VeloramaWordmark.h"

#include <functional>
#include <string>
#include <string_view>

namespace velorama {

struct AboutLinks {
    std::string maker;
    std::string website;
    std::string privacyPolicy;
    std::string termsOfService;

    // The four addresses of this build.
    static AboutLinks fromBuildConfiguration();
};

// "Version " and the version ("Development" when there is none), then
// " (build)" when a build number is given.
std::string aboutVersionLine(std::string_view version, std::string_view buildNumber);
// The maker link's label for a year.
std::string makerLinkLabel(int year);

class VeloramaAboutView {
public:
    static constexpr float kWidth = 360;
    static constexpr float kHeight = 274;

    using OpenLink = std::function<void(const std::string& address)>;

    // `open` opens a chosen link (the browser, by default).
    VeloramaAboutView(gpu::Device& device, const Clock& timeline, AboutLinks links, OpenLink open = {});

    // Fills the current ImGui window, which spans the about window.
    void draw();

    const AboutLinks& links() const { return links_; }

private:
    void link(const char* id, const std::string& label, const std::string& address, bool centred);

    ui::VeloramaWordmark wordmark_;
    AboutLinks links_;
    OpenLink open_;
};

} // namespace velorama
