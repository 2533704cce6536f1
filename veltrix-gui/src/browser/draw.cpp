// Drawing of the file manager's panels and the search window.
#include "browser/draw.hpp"

#include <algorithm>
#include <cfloat>
#include <utility>

#include "app/actions.hpp"
#include "base/utf8.hpp"
#include "files/drives.hpp"
#include "files/paths.hpp"
#include "files/text.hpp"
#include "icons/icons.hpp"
#include "icons/imgui_painter.hpp"
#include "imgui.h"
#include "imgui_internal.h"
#include "lang/language.hpp"
#include "runtime/runtime.hpp"
#include "theme/colour.hpp"
#include "theme/fonts.hpp"
#include "theme/shaping.hpp"
#include "theme/theme.hpp"

namespace veltrix::browser {

using app::AppState;
using app::ArchiveView;
using app::DriveTarget;
using app::FileSystemTarget;
using app::FolderLocation;
using app::ListEntry;
using app::Location;
using app::RowTarget;
using app::SearchResult;
using app::SearchWindow;
using app::SortColumn;
using app::StatusLine;
using app::SteadyTime;
using app::ThisComputer;
using app::archive_view;
using lang::tr;
using lang::tr_fmt;

namespace {

constexpr float kSmallText = 12.5f;
// The file table's rows: the header row and every body row.
constexpr float kHeaderRowHeight = 26.0f;
constexpr float kBodyRowHeight = 22.0f;
// The name column's content starts this far into its cell, after the
// table's own outer padding, so icons do not touch the panel's edge.
constexpr float kNameIndent = 4.0f;
// The search window's result list: at most this high.
constexpr float kSearchResultsHeight = 320.0f;

icons::Rgba icon_colour(theme::Rgba c) { return icons::Rgba{c.r, c.g, c.b, c.a}; }

void draw_icon_at(ImVec2 min, float size, icons::IconKind kind, bool enabled = true) {
  const theme::Palette& p = theme::current_palette();
  icons::ImGuiPainter painter(ImGui::GetWindowDrawList(), p.dark, icon_colour(p.panel_fill));
  icons::draw_icon(painter, icons::Rect{{min.x, min.y}, {min.x + size, min.y + size}}, kind, enabled);
}

// A tooltip showing `s` as it stands.
void tooltip(std::string_view s) {
  ImGui::BeginTooltip();
  runtime::text(s);
  ImGui::EndTooltip();
}

// Text drawn into [x, x + width) of the line at `y`, cut with an ellipsis
// when it does not fit; the whole text as a tooltip when cut and hovered.
void clipped_text(ImDrawList* list, ImVec2 pos, float width, float height, std::string_view given, ImU32 colour) {
  const std::string shaped = theme::shape_text(given);
  const std::string_view s = shaped;
  theme::font_registry().note_text(s);
  const char* begin = s.data();
  const char* end = s.data() + s.size();
  const ImVec2 size = ImGui::CalcTextSize(begin, end, false);
  if (size.x <= width) {
    list->AddText(pos, colour, begin, end);
    return;
  }
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  ImGui::RenderTextEllipsis(list, pos, ImVec2(pos.x + width, pos.y + height), pos.x + width, pos.x + width, begin, end,
                            &size);
  ImGui::PopStyleColor();
  if (ImGui::IsMouseHoveringRect(pos, ImVec2(pos.x + width, pos.y + height)) && ImGui::IsWindowHovered()) tooltip(s);
}

ImFont* small_font() { return theme::font_registry().get(theme::FontFamily::Proportional, kSmallText); }

void horizontal_divider(float y, float left_margin, float right_margin) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImVec2 pos = window->Pos;
  list->PushClipRect(pos, ImVec2(pos.x + window->Size.x, pos.y + window->Size.y), false);
  list->AddLine(ImVec2(window->ContentRegionRect.Min.x - left_margin, y),
                ImVec2(window->ContentRegionRect.Max.x + right_margin, y),
                theme::to_imgui_u32(theme::colours::separator_line.pick(theme::current_dark())), 1.0f);
  list->PopClipRect();
}

icons::IconKind place_icon(const Location& location) {
  if (std::holds_alternative<ThisComputer>(location)) return icons::IconKind::Drive;
  if (const auto* view = std::get_if<ArchiveView>(&location)) {
    return view->opened() ? icons::IconKind::Archive : icons::IconKind::Locked;
  }
  return icons::IconKind::Folder;
}

void draw_drive_list(const AppState& app, AddressChoice& choice) {
  if (runtime::text_button("this-computer", tr("Этот компьютер"))) {
    choice.this_computer = true;
    ImGui::CloseCurrentPopup();
  }
  int n = 0;
  for (const std::string& mount_point : app.drives_menu) {
    ImGui::PushID(n++);
    if (runtime::text_button("drive", files::drive_name(mount_point))) {
      choice.open_folder = fs::path(mount_point);
      ImGui::CloseCurrentPopup();
    }
    ImGui::PopID();
  }
  ImGui::Separator();
  if (runtime::text_button("add-favourite", tr("Добавить текущую папку"))) choice.add_favourite = true;
  if (!app.favorites.empty()) {
    ImGui::Separator();
    for (std::size_t i = 0; i < app.favorites.size(); ++i) {
      draw_favorite_items(app.favorites[i], choice.open_folder, choice.remove_favourite, i);
    }
    if (choice.open_folder) ImGui::CloseCurrentPopup();
  }
}

// The sort button of one header cell.
void sort_header_button(const AppState& app, const FileColumn& column, std::optional<SortColumn>& clicked,
                        bool right_aligned) {
  const bool active = app.sort_column == column.column;
  std::string label = tr(column.header);
  if (active) label += app.sort_ascending ? " \u25B4" : " \u25BE";
  const theme::Palette& p = theme::current_palette();
  const theme::Rgba colour = active ? p.strong_text : p.inactive.fg_stroke.colour;
  ImFont* font = theme::bold_font(13);
  ImGui::PushFont(font);
  theme::font_registry().note_text(label);
  const ImVec2 size = ImGui::CalcTextSize(label.data(), label.data() + label.size());
  if (right_aligned) {
    const float avail = ImGui::GetContentRegionAvail().x;
    if (avail > size.x) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + avail - size.x);
  }
  // Centred in the header row's height.
  const float row_inside = kHeaderRowHeight - ImGui::GetStyle().CellPadding.y * 2;
  if (row_inside > size.y) ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (row_inside - size.y) * 0.5f);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::PushID(static_cast<int>(column.column));
  if (ImGui::InvisibleButton("##sort", size)) clicked = column.column;
  ImGui::PopID();
  ImGui::GetWindowDrawList()->AddText(at, theme::to_imgui_u32(colour), label.data(), label.data() + label.size());
  ImGui::PopFont();
  if (ImGui::IsItemHovered()) tooltip(tr("Сортировать"));
}

}  // namespace

// ---- Address panel -------------------------------------------------------------------------

void draw_address_panel(bool dark, AppState& app, AddressChoice& choice) {
  (void)dark;  // the palette in force carries the theme
  const theme::Palette& p = theme::current_palette();
  ImDrawList* list = ImGui::GetWindowDrawList();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 4));

  // Up button.
  const ImVec2 up_at = ImGui::GetCursorScreenPos();
  const bool up = ImGui::InvisibleButton("##up", ImVec2(28, 26));
  if (ImGui::IsItemHovered()) {
    list->AddRectFilled(up_at, ImVec2(up_at.x + 28, up_at.y + 26), theme::to_imgui_u32(p.hovered.weak_bg_fill), 4);
    tooltip(tr("На уровень вверх (Backspace)"));
  }
  draw_icon_at(ImVec2(up_at.x + 5, up_at.y + 4), 18, icons::IconKind::Up);
  ImGui::SameLine();

  // Address frame: the place icon, the drives button and the field, over a
  // rounded fill drawn behind them afterwards.
  list->ChannelsSplit(2);
  list->ChannelsSetCurrent(1);
  const ImVec2 frame_at = ImGui::GetCursorScreenPos();
  const float frame_width = ImGui::GetContentRegionAvail().x;
  ImGui::BeginGroup();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, 4));
  ImGui::SetCursorScreenPos(ImVec2(frame_at.x + 6, frame_at.y + 1));
  const ImVec2 icon_at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(16, 24));
  draw_icon_at(ImVec2(icon_at.x, icon_at.y + 4), 16, place_icon(app.location));
  ImGui::SameLine();
  // The frame is drawn around the items: they have no frames of their own.
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(0, 0, 0, 0));
  const bool drives = ImGui::Button("\u25BE##drives", ImVec2(18, 22));
  const ImVec2 drives_below(ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y + 2);
  ImGui::PopStyleColor();
  if (ImGui::IsItemHovered()) tooltip(tr("Диски"));
  // The menu's first frame is measured, not shown, so the drives read after
  // this frame's panels are in place when it appears.
  if (drives) {
    ImGui::OpenPopup("##drives-menu");
    choice.drives_menu_opened = true;
  }
  ImGui::SameLine();
  ImGui::SetNextItemWidth(std::max(40.0f, frame_at.x + frame_width - 2 - ImGui::GetCursorScreenPos().x));
  ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
  const bool entered = runtime::text_field("##address", app.address_text, ImGuiInputTextFlags_EnterReturnsTrue);
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(2);
  ImGui::EndGroup();
  const ImVec2 frame_end = ImGui::GetItemRectMax();
  list->ChannelsSetCurrent(0);
  list->AddRectFilled(frame_at, ImVec2(frame_at.x + frame_width, frame_end.y + 1), theme::to_imgui_u32(p.text_edit_bg),
                      5);
  list->AddRect(frame_at, ImVec2(frame_at.x + frame_width, frame_end.y + 1),
                theme::to_imgui_u32(p.inactive.bg_stroke.colour), 5);
  list->ChannelsMerge();

  // The menu drops down from its button, not from the pointer.
  ImGui::SetNextWindowPos(drives_below, ImGuiCond_Appearing);
  if (ImGui::BeginPopup("##drives-menu")) {
    draw_drive_list(app, choice);
    ImGui::EndPopup();
  }
  ImGui::PopStyleVar();
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  horizontal_divider(window->Pos.y + window->Size.y - 0.5f, 8, 8);

  choice.up = up;
  choice.enter = entered;
}

// ---- Status panel --------------------------------------------------------------------------

void draw_status_panel(bool dark, const std::vector<ListEntry>& listing, const std::set<std::size_t>& selection,
                       const std::optional<StatusLine>& status, SteadyTime now,
                       const std::function<void()>& right_side) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  horizontal_divider(window->Pos.y + 0.5f, 10, 10);
  const theme::Palette& p = theme::current_palette();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 4));
  ImGui::PushFont(small_font());
  ImGui::AlignTextToFramePadding();
  runtime::text_coloured(p.weak_text, selection_summary(listing, selection));
  if (status && status_visible(status->since, now)) {
    ImGui::SameLine();
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine();
    runtime::text_coloured(theme::colours::teal.pick(dark), status->text);
  }
  ImGui::PopFont();
  if (right_side) {
    ImGui::SameLine();
    right_side();
  }
  ImGui::PopStyleVar();
}

// ---- File table ----------------------------------------------------------------------------

icons::IconKind row_icon(const ListEntry& row) {
  if (std::holds_alternative<DriveTarget>(row.target)) return icons::IconKind::Drive;
  if (const auto* f = std::get_if<FileSystemTarget>(&row.target); f != nullptr && files::is_archive_path(f->path.native())) {
    return icons::IconKind::Archive;
  }
  return row.is_dir ? icons::IconKind::Folder : icons::IconKind::File;
}

TableOutcomes draw_file_table(const AppState& app, const CentralHooks& hooks, std::optional<std::size_t> scroll_to) {
  TableOutcomes out;
  constexpr ImGuiTableFlags kFlags = ImGuiTableFlags_RowBg | ImGuiTableFlags_Resizable | ImGuiTableFlags_ScrollY |
                                     ImGuiTableFlags_ScrollX | ImGuiTableFlags_BordersInnerV |
                                     ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_PadOuterX;
  // No column is squeezed below its minimum: when the window is too narrow
  // for them all, the table is wider than the panel and scrolls sideways.
  // The last column takes what the others leave of the panel's width.
  const ImGuiStyle& style = ImGui::GetStyle();
  float needed = 0;
  const ImGuiTable* last = ImGui::TableFindByID(ImGui::GetID("##files"));
  for (int n = 0; n < 4; ++n) {
    float width = kFileColumns[n].min_width;
    if (last != nullptr && n < 3) width = std::max(width, last->Columns[n].WidthRequest);
    else if (n < 3) width = std::max(width, kFileColumns[n].initial_width);
    needed += width + style.CellPadding.x * 2 + 1;
  }
  needed += style.CellPadding.x * 2;  // the outer padding
  // The vertical scroll bar, when the rows needed one last frame, takes its
  // width from the panel's.
  float avail = ImGui::GetContentRegionAvail().x;
  if (last != nullptr && last->InnerWindow != nullptr && last->InnerWindow->ScrollbarY) avail -= style.ScrollbarSize;
  const float inner_width = std::max(needed, avail);
  if (!ImGui::BeginTable("##files", 4, kFlags, ImVec2(0, 0), inner_width)) return out;
  for (const FileColumn& c : kFileColumns) {
    const ImGuiTableColumnFlags flags =
        c.initial_width > 0 ? ImGuiTableColumnFlags_WidthFixed : ImGuiTableColumnFlags_WidthStretch;
    ImGui::TableSetupColumn(nullptr, flags | ImGuiTableColumnFlags_NoSort, c.initial_width);
  }
  ImGui::TableSetupScrollFreeze(0, 1);
  // The toolkit has no per-column minimum: a dragged fixed column is held
  // at its own before the layout of this frame. The size column, whose
  // numbers are never cut, keeps the widest number it has shown.
  static float widest_size = 0;
  if (ImGuiTable* table = ImGui::GetCurrentTable()) {
    for (int n = 0; n < 3; ++n) {
      ImGuiTableColumn& column = table->Columns[n];
      float min = kFileColumns[n].min_width;
      if (n == static_cast<int>(SortColumn::Size)) min = std::max(min, widest_size + ImGui::GetStyle().CellPadding.x * 2);
      if (column.WidthRequest >= 0 && column.WidthRequest < min) column.WidthRequest = min;
    }
  }
  const float row_step = kBodyRowHeight;
  if (scroll_to) {
    // The row comes to the middle of the rows in view (the toolkit keeps the
    // scroll within the content).
    const float view = ImGui::GetWindowHeight() - kHeaderRowHeight;
    ImGui::SetScrollY(std::max(0.0f, static_cast<float>(*scroll_to) * row_step + row_step * 0.5f - view * 0.5f));
  }

  // Header row.
  // The header's buttons take clicks only: keyboard navigation (Page Up,
  // Home) moves between the rows and never stops on a header.
  ImGui::TableNextRow(ImGuiTableRowFlags_Headers, kHeaderRowHeight);
  ImGui::PushItemFlag(ImGuiItemFlags_NoNav, true);
  for (const FileColumn& c : kFileColumns) {
    ImGui::TableSetColumnIndex(static_cast<int>(c.column));
    if (c.column == SortColumn::Name) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + kNameIndent);
    sort_header_button(app, c, out.header_click, c.column == SortColumn::Size);
  }
  ImGui::PopItemFlag();

  const ImGuiIO& io = ImGui::GetIO();
  const theme::Palette& palette = theme::current_palette();
  const ImU32 plain_text = ImGui::GetColorU32(ImGuiCol_Text);
  const ImU32 selected_text = theme::to_imgui_u32(palette.selection_stroke.colour);
  const float line = ImGui::GetTextLineHeight();
  // The selectable covers the row inside the cell padding above and below.
  const float row_height = kBodyRowHeight - style.CellPadding.y * 2;
  ImGui::PushStyleColor(ImGuiCol_Header, theme::to_imgui(palette.selection_bg));
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(app.listing.size()), row_step);
  std::string text;
  while (clipper.Step()) {
    for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
      const std::size_t i = static_cast<std::size_t>(r);
      const ListEntry& row = app.listing[i];
      ImGui::TableNextRow(0, kBodyRowHeight);
      ImDrawList* list = ImGui::GetWindowDrawList();

      // Name: the row's selectable spans all columns; icon and name on top.
      ImGui::TableSetColumnIndex(0);
      const ImVec2 cell = ImGui::GetCursorScreenPos();
      const float name_width = ImGui::GetContentRegionAvail().x;
      ImGui::PushID(r);
      const bool selected = app.selection.count(i) != 0;
      const ImU32 text_colour = selected ? selected_text : plain_text;
      // The toolkit draws the row that has the keyboard focus as hovered:
      // a selected one keeps the selection's colour.
      const ImGuiContext& g = *ImGui::GetCurrentContext();
      const bool keyboard_focus = g.NavId == ImGui::GetID("##row") && !g.NavDisableHighlight && g.NavDisableMouseHover;
      if (selected && keyboard_focus) ImGui::PushStyleColor(ImGuiCol_HeaderHovered, theme::to_imgui(palette.selection_bg));
      // Keyboard navigation that moves the focus onto a row selects it, as
      // a click would (Shift extends from the anchor), so Enter opens it.
      const bool pressed = ImGui::Selectable("##row", selected,
                                             ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowDoubleClick |
                                                 ImGuiSelectableFlags_AllowItemOverlap | ImGuiSelectableFlags_SelectOnNav,
                                             ImVec2(0, row_height));
      if (selected && keyboard_focus) ImGui::PopStyleColor();
      if (pressed && ImGui::GetCurrentContext()->NavJustMovedToId == ImGui::GetItemID()) {
        // The toolkit scrolls a row it moved to into the whole view, the
        // frozen header's strip included: keep the row below the header.
        const float top = static_cast<float>(r) * row_step;
        const float rows_view = ImGui::GetWindowHeight() - kHeaderRowHeight;
        if (top < ImGui::GetScrollY()) ImGui::SetScrollY(top);
        else if (top + row_step > ImGui::GetScrollY() + rows_view) ImGui::SetScrollY(top + row_step - rows_view);
      }
      if (pressed) {
        if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
          out.double_click = i;
        } else {
          out.row_click = TableOutcomes::RowClick{i, io.KeyCtrl, io.KeyShift};
        }
      } else if (ImGui::IsItemClicked(ImGuiMouseButton_Right) && !selected) {
        out.row_click = TableOutcomes::RowClick{i, false, false};
      }
      bool menu_open = false;
      if (hooks.draw_context_menu) {
        const theme::MenuMargin margin;  // the popup takes its margin when it begins
        menu_open = ImGui::BeginPopupContextItem("##row-menu");
      }
      if (menu_open) {
        std::string command;
        hooks.draw_context_menu(app, command);
        if (!command.empty()) out.menu_command = std::move(command);
        ImGui::EndPopup();
      }
      ImGui::PopID();
      const float text_y = cell.y + (row_height - line) * 0.5f;
      const float icon_x = cell.x + kNameIndent;
      draw_icon_at(ImVec2(icon_x, cell.y + (row_height - 16) * 0.5f), 16, row_icon(row));
      clipped_text(list, ImVec2(icon_x + 20, text_y), std::max(0.0f, name_width - kNameIndent - 20), line, row.name,
                   text_colour);

      // Size, right-aligned, digits grouped.
      ImGui::TableSetColumnIndex(1);
      if (row.size) {
        text = files::group_digits(*row.size);
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const float width = ImGui::CalcTextSize(text.data(), text.data() + text.size()).x;
        widest_size = std::max(widest_size, width);
        list->AddText(ImVec2(at.x + ImGui::GetContentRegionAvail().x - width, text_y), text_colour, text.data(),
                      text.data() + text.size());
      }

      ImGui::TableSetColumnIndex(2);
      {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        clipped_text(list, ImVec2(at.x, text_y), ImGui::GetContentRegionAvail().x, line, row.type_text, text_colour);
      }

      ImGui::TableSetColumnIndex(3);
      if (row.modified) {
        text = row_time_text(*row.modified);
        const ImVec2 at = ImGui::GetCursorScreenPos();
        list->AddText(ImVec2(at.x, text_y), text_colour, text.data(), text.data() + text.size());
      }
    }
  }
  ImGui::PopStyleColor();
  ImGui::EndTable();
  return out;
}

void draw_central_panel(AppState& app, const CentralHooks& hooks, CentralChoice& choice) {
  if (const ArchiveView* view = archive_view(app); view != nullptr && !view->opened()) {
    ImGui::BeginChild("##lock-card");
    if (hooks.draw_lock_card) hooks.draw_lock_card(app, choice.open_archive);
    ImGui::EndChild();
    return;
  }
  choice.table = draw_file_table(app, hooks, std::exchange(app.scroll_to_row, std::nullopt));
}

// ---- Search window -------------------------------------------------------------------------

void draw_search_window(SearchWindow& window, bool& search_requested, std::optional<RowTarget>& jump) {
  ImGui::AlignTextToFramePadding();
  runtime::text(tr("Имя содержит:"));
  ImGui::SameLine();
  const std::string find = tr("Найти");
  const float button = ImGui::CalcTextSize(find.data(), find.data() + find.size()).x +
                       ImGui::GetStyle().FramePadding.x * 2 + ImGui::GetStyle().ItemSpacing.x + 8;
  ImGui::SetNextItemWidth(std::max(80.0f, ImGui::GetContentRegionAvail().x - button));
  if (window.focus_query) {
    ImGui::SetKeyboardFocusHere();
    window.focus_query = false;
  }
  if (runtime::text_field("##query", window.query, ImGuiInputTextFlags_EnterReturnsTrue)) search_requested = true;
  ImGui::SameLine();
  if (runtime::text_button("find", find)) search_requested = true;
  ImGui::Separator();

  // The results take what the window leaves above the count line (and the
  // note of a search that fell short), at most 320 points, so the count
  // stays in view however many there are.
  const std::string note = app::search_note(window);
  const float line = ImGui::GetTextLineHeightWithSpacing();
  const float note_height =
      note.empty() ? 0.0f
                   : ImGui::CalcTextSize(note.data(), note.data() + note.size(), false, ImGui::GetContentRegionAvail().x).y +
                         ImGui::GetStyle().ItemSpacing.y;
  const float room = ImGui::GetContentRegionAvail().y - line - note_height;
  if (ImGui::BeginChild("##results", ImVec2(0, std::clamp(room, line, kSearchResultsHeight)))) {
    const float width = ImGui::GetContentRegionAvail().x;
    const auto measure = [](std::string_view s) { return ImGui::CalcTextSize(s.data(), s.data() + s.size()).x; };
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(window.results.size()));
    while (clipper.Step()) {
      for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
        const SearchResult& hit = window.results[static_cast<std::size_t>(r)];
        ImGui::PushID(r);
        const ImVec2 at = ImGui::GetCursorScreenPos();
        if (ImGui::Selectable("##hit", false, ImGuiSelectableFlags_AllowDoubleClick) &&
            ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
          jump = hit.target;
        }
        const bool hovered = ImGui::IsItemHovered();
        ImGui::PopID();
        // A long path keeps its file name: the cut falls in the middle, and
        // the whole path shows as a tooltip.
        const std::string shaped = theme::shape_text(hit.display);
        theme::font_registry().note_text(shaped);
        const std::string shown = runtime::middle_ellipsis(shaped, width, measure);
        ImGui::GetWindowDrawList()->AddText(at, ImGui::GetColorU32(ImGuiCol_Text), shown.data(),
                                            shown.data() + shown.size());
        if (hovered && shown.size() != shaped.size()) tooltip(shaped);
      }
    }
  }
  ImGui::EndChild();
  runtime::text(tr_fmt("Найдено: {n}. Двойной щелчок — перейти.", {{"n", std::to_string(window.results.size())}}));
  // Said, not hidden: "Найдено: 3" alone would pass for all there are.
  if (!note.empty()) {
    ImGui::PushTextWrapPos(0.0f);
    runtime::text_coloured(theme::colours::error_red.pick(theme::current_dark()), note);
    ImGui::PopTextWrapPos();
  }
}

ImVec2 search_window_size() {
  const ImGuiStyle& style = ImGui::GetStyle();
  const float title = ImGui::GetFontSize() + style.FramePadding.y * 2;
  const float height = title + style.WindowPadding.y * 2 + ImGui::GetFrameHeight() + style.ItemSpacing.y * 3 + 1 +
                       kSearchResultsHeight + ImGui::GetTextLineHeight();
  // The window opens at the toolkit's place for new windows, 60 points in.
  const float fits = ImGui::GetMainViewport()->Size.y - 2 * 60;
  return ImVec2(480, std::max(title * 6, std::min(height, fits)));
}

// ---- Favourites ------------------------------------------------------------------------------

void draw_favorite_items(const fs::path& path, std::optional<fs::path>& open_choice,
                         std::optional<std::size_t>& remove_choice, std::size_t index) {
  ImGui::PushID(static_cast<int>(index));
  if (runtime::text_button("open", vltx::base::visible_text(path.native()))) open_choice = path;
  ImGui::SameLine();
  // The remove button is a small text beside the name.
  ImGui::PushFont(small_font());
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4, 0));
  ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_Text, theme::to_imgui(theme::current_palette().weak_text));
  if (runtime::text_button("remove", "\u2715")) remove_choice = index;
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar();
  ImGui::PopFont();
  if (ImGui::IsItemHovered()) tooltip(tr("Убрать из избранного"));
  ImGui::PopID();
}

}  // namespace veltrix::browser
