// Helpers of the creation dialogs.
#include "create_ui/widgets.hpp"

#include "runtime/widgets.hpp"
#include "theme/fonts.hpp"
#include "theme/theme.hpp"

namespace veltrix::create_ui::detail {

// Draws the contents into channel 1 of a split draw list, so the destructor can paint the frame on
// channel 0 behind them once their height is known. A width of zero or less takes the whole
// available width. margin_x.x and margin_x.y are the left and right insets, and margin_y.x and
// margin_y.y are the top and bottom insets. The window's work and content right edges are saved,
// then pulled in to the inner right margin, so widgets and wrapped text stop inside the frame.
FramedGroup::FramedGroup(const Style& style) : style_(style), list_(ImGui::GetWindowDrawList()) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  start_ = ImGui::GetCursorScreenPos();
  width_ = style.width > 0 ? style.width : ImGui::GetContentRegionAvail().x;
  splitter_.Split(list_, 2);
  splitter_.SetCurrentChannel(list_, 1);
  saved_work_max_x_ = window->WorkRect.Max.x;
  saved_content_max_x_ = window->ContentRegionRect.Max.x;
  const float right = start_.x + width_ - style.margin_x.y;
  window->WorkRect.Max.x = right;
  window->ContentRegionRect.Max.x = right;
  ImGui::SetCursorScreenPos({start_.x + style.margin_x.x, start_.y + style.margin_y.x});
  ImGui::BeginGroup();
  // A wrap position of 0 wraps text at the window's content edge, which the narrowed rectangles
  // above have moved to the inner margin.
  ImGui::PushTextWrapPos(0.0f);
}

// Undoes the constructor's pushes in reverse order, in the window that is current. The bottom is
// taken from the group's rectangle plus the bottom margin.
FramedGroup::~FramedGroup() {
  ImGui::PopTextWrapPos();
  ImGui::EndGroup();
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const float bottom = ImGui::GetItemRectMax().y + style_.margin_y.y;
  window->WorkRect.Max.x = saved_work_max_x_;
  window->ContentRegionRect.Max.x = saved_content_max_x_;
  // Channel 0 lies under channel 1, so the fill and border drawn here end up behind the contents
  // already drawn. Merge then joins the two channels back into one.
  splitter_.SetCurrentChannel(list_, 0);
  const ImVec2 max{start_.x + width_, bottom};
  list_->AddRectFilled(start_, max, theme::to_imgui_u32(style_.fill), style_.radius);
  list_->AddRect(start_, max, theme::to_imgui_u32(style_.border), style_.radius, 0, 1.0f);
  splitter_.Merge(list_);
  // The frame as one item, so the layout continues below it.
  ImGui::SetCursorScreenPos(start_);
  // For example, with a width of 300, a start y of 100 and a bottom of 180, this reserves a 300×80
  // item.
  ImGui::Dummy({width_, bottom - start_.y});
}

// Shows a Selectable with a hidden label under the given ID, then draws the text over it. A size
// of zero or less in either axis takes the text's size on that axis.
bool selectable_text(std::string_view id, std::string_view text, bool selected, ImVec2 size) {
  theme::font_registry().note_text(text);
  ImGui::PushID(id.data(), id.data() + id.size());
  const ImVec2 text_size = ImGui::CalcTextSize(text.data(), text.data() + text.size());
  const ImVec2 at = ImGui::GetCursorScreenPos();
  if (size.x <= 0) size.x = text_size.x;
  if (size.y <= 0) size.y = text_size.y;
  const bool clicked = ImGui::Selectable("##item", selected, 0, size);
  // Centres the text vertically in the selectable. For example, a height of 30 and a text height
  // of 14 draws the text at y + 8.
  ImGui::GetWindowDrawList()->AddText({at.x, at.y + (size.y - text_size.y) / 2}, ImGui::GetColorU32(ImGuiCol_Text),
                                      text.data(), text.data() + text.size());
  ImGui::PopID();
  return clicked;
}

}  // namespace veltrix::create_ui::detail
