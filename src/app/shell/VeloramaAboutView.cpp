/*
 * Draws the about window afresh on each call of draw(): wordmark, version line, then the links,
 * each line centred from its measured text width. The view keeps no layout between frames; it
 * holds just the wordmark, the addresses and the function that opens one. An address passes the
 * HTTPS check each time its link is drawn, so a rejected one takes no room.
 */
#include "app/shell/VeloramaAboutView.h"

#include "BuildConfiguration.h"
#include "app/shell/LinkOpener.h"
#include "platform/Localization.h"
#include "platform/Url.h"
#include "ui/DirectTheme.h"

#include <imgui.h>

#include <chrono>
#include <ctime>

namespace velorama {

namespace {

bool isHttps(const std::string& address)
{
    const auto url = Url::parse(address);
    return url && url->scheme() == "https" && url->host() && !url->host()->empty();
}

int currentYear()
{
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_year + 1900;
}

// Centres the next item of `width` in the window.
void centreNext(float width)
{
    // Wider items start at 0 instead of left of the edge. In a 360 wide window an item of 224
    // starts at (360 - 224) / 2 = 68.
    ImGui::SetCursorPosX(std::max(0.0f, (ImGui::GetWindowWidth() - width) * 0.5f));
}

} // namespace

AboutLinks AboutLinks::fromBuildConfiguration()
{
    // Filled by position: all four fields are strings, so a changed order in AboutLinks would
    // still compile and swap the links.
    return {build::makerURL, build::websiteURL, build::privacyPolicyURL, build::termsOfServiceURL};
}

std::string aboutVersionLine(std::string_view version, std::string_view buildNumber)
{
    std::string line = localized("Version ");
    // With no version and build "42" the line reads "Version Development (42)" where the text is
    // not translated.
    line += version.empty() ? std::string_view("Development") : version;
    if (!buildNumber.empty()) {
        line += " (";
        line += buildNumber;
        line += ")";
    }
    return line;
}

std::string makerLinkLabel(int year) { return "\xC2\xA9 " + std::to_string(year) + " Dravik"; }

VeloramaAboutView::VeloramaAboutView(gpu::Device& device, const Clock& timeline, AboutLinks links, OpenLink open)
    : wordmark_(device, timeline), links_(std::move(links)), open_(std::move(open))
{
    // Calling an empty std::function throws, so link() relies on open_ being set here.
    if (!open_) open_ = [](const std::string& address) { openInBrowser(address); };
}

void VeloramaAboutView::link(const char* id, const std::string& label, const std::string& address, bool centred)
{
    // Leaves before anything is pushed, so the ImGui stacks stay balanced for a link that is not
    // drawn.
    if (!isHttps(address)) return;
    ImGui::PushID(id);
    ImGui::PushStyleColor(ImGuiCol_Text, ui::DirectTheme::accent);
    const ImVec2 size = ImGui::CalcTextSize(label.c_str());
    if (centred) centreNext(size.x);
    ImGui::TextUnformatted(label.c_str());
    ImGui::PopStyleColor();
    // Hover and click refer to the last item submitted, so no other item may come between the text
    // and these two tests.
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (ImGui::IsItemClicked()) open_(address);
    ImGui::PopID();
}

void VeloramaAboutView::draw()
{
    const float spacing = 12.0f;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {8.0f, spacing});
    ImGui::SetCursorPosY(24.0f);
    centreNext(224.0f);
    wordmark_.draw(224.0f, 38.0f, 0.0f, AudioActivityState::silent);
    ImGui::Dummy({0, 2.0f});

    const std::string version = aboutVersionLine(build::version, build::buildNumber);
    centreNext(ImGui::CalcTextSize(version.c_str()).x);
    ImGui::PushStyleColor(ImGuiCol_Text, ui::SystemColor::secondaryText);
    ImGui::TextUnformatted(version.c_str());
    ImGui::PopStyleColor();

    link("maker", makerLinkLabel(currentYear()), links_.maker, true);
    link("website", localized("Velorama Website"), links_.website, true);

    // The policy and the terms share one row, a dot between them when both show.
    const std::string privacy = localized("Privacy Policy");
    const std::string terms = localized("Terms of Service");
    const bool showsPrivacy = isHttps(links_.privacyPolicy);
    const bool showsTerms = isHttps(links_.termsOfService);
    float rowWidth = 0;
    if (showsPrivacy) rowWidth += ImGui::CalcTextSize(privacy.c_str()).x;
    if (showsTerms) rowWidth += ImGui::CalcTextSize(terms.c_str()).x;
    // 16 is the two gaps of 8 that the SameLine calls around the dot add, taken from the
    // horizontal item spacing; change one and the row is no longer centred.
    if (showsPrivacy && showsTerms) rowWidth += 16.0f + ImGui::CalcTextSize("\xC2\xB7").x;
    if (rowWidth > 0) {
        centreNext(rowWidth);
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {8.0f, spacing});
        const float start = ImGui::GetCursorPosX();
        if (showsPrivacy) {
            ImGui::SetCursorPosX(start);
            link("privacy", privacy, links_.privacyPolicy, false);
        }
        if (showsPrivacy && showsTerms) {
            ImGui::SameLine();
            ImGui::TextDisabled("\xC2\xB7");
            ImGui::SameLine();
        } else if (showsTerms) {
            ImGui::SetCursorPosX(start);
        }
        // After the dot, SameLine has already placed the cursor; alone, the terms start at the
        // row's own start.
        if (showsTerms) link("terms", terms, links_.termsOfService, false);
        ImGui::PopStyleVar();
    }
    ImGui::PopStyleVar();
}

} // namespace velorama
