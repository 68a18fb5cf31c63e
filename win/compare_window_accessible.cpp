// The companion window as assistive technology meets it: each control bound to the table both
// front ends read (present/compare_accessible.h) through win/accessible.h, as the Qt window binds
// its widgets (ui/compare_window_accessible.cpp), and the session's announcements on a status line.
#include <oleacc.h>

#include <string>

#include "core/utf16.h"
#include "present/compare_accessible.h"
#include "present/compare_layout.h"
#include "synth/propagation.h"
#include "win/accessible.h"
#include "win/compare_window.h"

namespace pelqor::win {

namespace {

using present::AccessibleRole;

std::wstring ShownText(HWND control) {
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
  return text;
}

// The entry a combo box shows; a width typed into one that is no entry of its list is what it shows.
std::wstring Entry(HWND combo) {
  const LRESULT index = SendMessageW(combo, CB_GETCURSEL, 0, 0);
  if (index < 0) return ShownText(combo);
  std::wstring entry(static_cast<size_t>(SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0)) + 1,
                     L'\0');
  entry.resize(static_cast<size_t>(
      SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(entry.data()))));
  return entry;
}

std::function<std::wstring()> Fixed(const std::string& text) {
  if (text.empty()) return {};
  return [told = Wide(text)] { return told; };
}

}  // namespace

void CompareWindow::MakeAccessible() {
  const present::AccessibleControl* statusEntry =
      present::FindControl(present::kCompareWindowControls, "CompareStatus");
  status_ = std::make_unique<StatusLine>(window_, Wide(statusEntry->name));
  controls_["CompareStatus"] = {Kind::Label, status_->Handle()};
  names_[status_->Handle()] = "CompareStatus";
  for (const present::AccessibleControl& told : present::kCompareWindowControls) {
    if (told.role == AccessibleRole::StatusLine) continue;
    HWND control = Of(told.control);
    const Kind kind = controls_.at(told.control).kind;
    AccessibleTexts texts;
    // The tables are lists and the progress is a bar, as the platform has them where it knows
    // them (Wine's objects call every control a "client"); a text would tell less.
    texts.role = kind == Kind::Table      ? ROLE_SYSTEM_LIST
                 : kind == Kind::Progress ? ROLE_SYSTEM_PROGRESSBAR
                                          : RoleOf(told.role);
    texts.name = Fixed(std::string(told.name));
    std::string description(told.description);
    const std::string_view keys = present::CompareKeys(told.control);
    if (!keys.empty()) description += "; shortcut " + std::string(keys);
    texts.description = Fixed(description);
    texts.keyboardShortcut = Wide(keys);
    const std::string name(told.name);
    switch (present::TellingOf(told.control)) {
      case present::Telling::Shown:
        // The texts that change are read as their name and what they say now.
        texts.name = [control, name] { return Wide(present::LabelText(name, Narrow(ShownText(control)))); };
        break;
      case present::Telling::Entry:
      case present::Telling::EntrySound:
        // Named for what it chooses (the platform would name it by its caption, which it has
        // none of); its entry is its value, and a fading's entry says how it sounds.
        texts.value = [control] { return Entry(control); };
        if (present::TellingOf(told.control) == present::Telling::EntrySound)
          texts.description = [control, description] {
            const LRESULT index = SendMessageW(control, CB_GETCURSEL, 0, 0);
            const auto presets = PropagationPresets();
            std::string text = description;
            if (index >= 0 && static_cast<size_t>(index) < presets.size())
              text += ": " + std::string(presets[static_cast<size_t>(index)].sound);
            return Wide(text);
          };
        if (kind == Kind::EditCombo) {
          // The keyboard is in the box's own edit field: it tells the same.
          AccessibleTexts field;
          field.name = texts.name;
          field.description = texts.description;
          win::MakeAccessible(GetWindow(control, GW_CHILD), std::move(field));
        }
        break;
      case present::Telling::Response: {
        // The picture tells what it draws.
        const int test = present::TestOf(told.control);
        texts.value = texts.description = [this, test] { return Wide(session_.CwResponse(test).description); };
        break;
      }
      case present::Telling::Waterfall: {
        // The waterfall tells what it shows: the band, the passband, each station's pitch and level.
        const int test = present::TestOf(told.control);
        texts.value = texts.description = [this, test] { return Wide(session_.Waterfall(test).Description(test)); };
        break;
      }
      case present::Telling::Rows:
        // Each row tells the whole station as its description.
        texts.childDescription = [this](LONG child) {
          const auto& stations = session_.Band().Stations().stations;
          if (child < 1 || static_cast<size_t>(child) > stations.size()) return std::wstring();
          return Wide(present::BandRowText(stations[static_cast<size_t>(child - 1)]));
        };
        break;
      case present::Telling::Page:
        // The page shown is its value.
        texts.value = [control] {
          wchar_t text[64] = {};
          TCITEMW item{};
          item.mask = TCIF_TEXT;
          item.pszText = text;
          item.cchTextMax = 64;
          TabCtrl_GetItem(control, TabCtrl_GetCurSel(control), &item);
          std::wstring shown(text);
          std::erase(shown, L'&');
          return shown;
        };
        break;
      case present::Telling::Plain:
      case present::Telling::StatusLine:
        break;
    }
    // A row of the settings that differs says so in words, as its description: its cells show
    // the values alone, marked in bold on yellow.
    if (told.control == "Settings")
      texts.childDescription = [this](LONG child) {
        const std::vector<CompareRow>& rows = session_.SettingRows();
        if (child < 1 || static_cast<size_t>(child) > rows.size()) return std::wstring();
        const CompareRow& row = rows[static_cast<size_t>(child - 1)];
        return Wide(present::CompareCellDescription(row.name, row.differs));
      };
    win::MakeAccessible(control, std::move(texts));
  }
  // The captions, the frames and the note that no sound can be heard (bound by no entry of the
  // table): named by their text, as the platform does, and told as texts and groups.
  EnumChildWindows(
      window_,
      [](HWND child, LPARAM bound) CALLBACK -> BOOL {
        if (reinterpret_cast<const std::map<HWND, std::string_view>*>(bound)->contains(child)) return TRUE;
        wchar_t kind[32] = {};
        GetClassNameW(child, kind, 32);
        const bool frame =
            std::wstring(kind) == L"Button" && (GetWindowLongW(child, GWL_STYLE) & BS_TYPEMASK) == BS_GROUPBOX;
        if (std::wstring(kind) == L"Static" || frame) {
          AccessibleTexts caption;
          caption.role = frame ? ROLE_SYSTEM_GROUPING : ROLE_SYSTEM_STATICTEXT;
          win::MakeAccessible(child, std::move(caption));
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&names_));
}

void CompareWindow::Say(const std::string& text) {
  if (status_) status_->Say(Wide(text));
}

}  // namespace pelqor::win
