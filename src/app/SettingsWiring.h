#pragma once

namespace qv {

class SettingsPages;
struct SettingsServices;

// The settings pages and page parts that other window families own, handed to the
// settings window (which may not know them): the lists page with the parameters of its
// links, the paste-format page, every list's recorders on the shortcuts page and the
// ignore lists on the ignore page. GUI thread, once the lists' environment is installed.
void registerWindowSettingsPages(SettingsPages &pages);
void addWindowSettingsParts(SettingsServices &services);

} // namespace qv
