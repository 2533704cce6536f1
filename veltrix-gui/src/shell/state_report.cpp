#include "shell/state_report.hpp"

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "app/actions.hpp"
#include "base/utf8.hpp"
#include "desktop/ownership.hpp"
#include "platform/file.hpp"
#include "imgui.h"
#include "imgui_internal.h"

namespace veltrix::shell {

using app::AppState;
using app::FolderLocation;
using app::Location;
using app::ThisComputer;

namespace {

const char* location_kind(const Location& location) {
  if (std::holds_alternative<ThisComputer>(location)) return "drives";
  if (std::holds_alternative<FolderLocation>(location)) return "folder";
  return "archive";
}

// The file table drawn this frame: its inner window holds the rows.
const ImGuiWindow* table_rows_window() {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  for (ImGuiWindow* w : g.Windows) {
    if (w->ParentWindow != nullptr && std::string_view(w->Name).find("##files") != std::string_view::npos) return w;
  }
  return nullptr;
}

// The error that the dialog shown last (the one in front) shows.
std::optional<std::string> dialog_error(const AppState& app) {
  if (app.totp_setup) return app.totp_setup->error ? app.totp_setup->error : app.totp_setup->file_note;
  if (app.open_dialog) return app.open_dialog->error;
  if (app.extract_dialog) return app.extract_dialog->error;
  if (app.create_dialog) return app.create_dialog->error;
  return std::nullopt;
}

}  // namespace

std::string state_report_text(const AppState& app, std::uint64_t frames, const std::vector<std::string>& modals) {
  std::string out = "frames: " + std::to_string(frames) + "\n";
  // The window's texts as the translations hold them: the glyph codes of
  // shaped scripts mean nothing outside the window.
  out += "title: " + app::outside_text(app.window_title) + "\n";
  out += std::string("location: ") + location_kind(app.location) + "\n";
  if (const auto* view = std::get_if<app::ArchiveView>(&app.location)) out += std::string("opened: ") + (view->opened() ? "1" : "0") + "\n";
  out += "selection:";
  for (std::size_t i : app.selection) out += " " + std::to_string(i);
  out += "\nrows: " + std::to_string(app.listing.size()) + "\n";
  out += "types: ";
  for (std::size_t i = 0; i < app.listing.size(); ++i) out += (i > 0 ? " | " : "") + app::outside_text(app.listing[i].type_text);
  out += std::string("\nsearch: ") + (app.search_window ? "open" : "closed") + "\n";
  out += std::string("job: ") + (app.job ? "running" : "none") + "\n";
  // Messages hold names written out already: visible_message keeps their
  // backslashes single.
  if (app.notice) {
    out += "notice: " + vltx::base::visible_message(app::outside_text(app.notice->title + ": " + app.notice->text)) + "\n";
  }
  // The error line of the dialog in front, if it shows one.
  if (const std::optional<std::string> error = dialog_error(app)) {
    out += "dialog_error: " + vltx::base::visible_message(app::outside_text(*error)) + "\n";
  }
  if (app.search_window) {
    out += "search_results: " + std::to_string(app.search_window->results.size()) + "\n";
    out += "search_note: " + vltx::base::visible_message(app::outside_text(app::search_note(*app.search_window))) + "\n";
  }
  if (app.status) out += "status: " + vltx::base::visible_message(app::outside_text(app.status->text)) + "\n";
  out += "modals:";
  for (const std::string& id : modals) out += " " + (id.starts_with("##") ? id.substr(2) : id);
  out += "\n";
  if (ImGui::GetCurrentContext() != nullptr) {
    out += std::string("text_input: ") + (ImGui::GetIO().WantTextInput ? "1" : "0") + "\n";
    out += "popups: " + std::to_string(ImGui::GetCurrentContext()->OpenPopupStack.Size) + "\n";
    if (const ImGuiWindow* rows = table_rows_window()) {
      out += "table_scroll: " + std::to_string(static_cast<int>(rows->Scroll.y)) + "\n";
      out += "table_view: " + std::to_string(static_cast<int>(rows->InnerRect.GetHeight())) + "\n";
      out += "table_scroll_x_max: " + std::to_string(static_cast<int>(rows->ScrollMax.x)) + "\n";
      ImGuiContext& g = *ImGui::GetCurrentContext();
      for (int i = 0; i < g.Tables.GetMapSize(); ++i) {
        const ImGuiTable* table = g.Tables.TryGetMapData(i);
        if (table == nullptr || table->InnerWindow != rows) continue;
        out += "columns:";
        for (int n = 0; n < table->ColumnsCount; ++n) {
          out += " " + std::to_string(static_cast<int>(table->Columns[n].WidthGiven));
        }
        out += "\n";
      }
    }
  }
  return out;
}

void StateReport::frame_shown(const AppState& app, const std::vector<std::string>& modals, bool layout_changing) {
  ++frames_;
  std::string text = state_report_text(app, frames_, modals);
  text += std::string("layout: ") + (layout_changing ? "changing" : "settled") + "\n";
  // The file the variable names (nothing there, or a regular file), replaced
  // whole: written under a temporary name beside it, then renamed. A dead
  // run's leftover beside it goes when it holds the start of a report.
  if (!desktop::is_ours(path_, desktop::UserAsked{})) return;
  auto temp = vltx::platform::TempFile::create_beside(path_, ".", ".state.tmp", [](vltx::platform::File& file) {
    return vltx::platform::holds_beginning_of(file, "frames: ", true);
  });
  // A report that cannot be written is simply missing.
  if (!temp.ok() || !temp->file().write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}).ok()) return;
  // Written after every frame: not worth a sync, as a crash costs nothing
  // but a report the next frame writes anew.
  struct WithoutSyncs final : vltx::platform::CommitSteps {
    vltx::base::Status sync_file(vltx::platform::File&) override { return {}; }
    vltx::base::Status sync_folder(const std::filesystem::path&) override { return {}; }
  } steps;
  bool replaced = false;
  (void)temp->commit(path_, steps, replaced);
}

}  // namespace veltrix::shell
