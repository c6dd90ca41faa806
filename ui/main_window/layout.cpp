// The main window's widgets, top to bottom: profile bar, profile form, speed card, sync row,
// card list, log card and status bar.
#include <algorithm>

#include "i18n/languages.h"
#include "ui/dialogs/palette.h"
#include "ui/main_window/brisvane_app.h"

namespace brisvane {

namespace {

// Colours that several widgets share.
const tk::Color kGreyButton{"#D5D8DC", "#34495E"};
const tk::Color kGreyButtonHover{"#ABB2B9", "#2C3E50"};
const tk::Color kRedButton = "#C0392B";
const tk::Color kRedButtonHover = "#A93226";
const tk::Color kCyanButton = "#0088AA";
const tk::Color kCyanButtonHover = "#006688";

std::shared_ptr<tk::Frame> row_frame(tk::Widget& parent) {
    tk::FrameOptions o;
    o.fg_color = tk::Color::transparent();
    return tk::Frame::create(parent, o);
}

std::shared_ptr<tk::Label> form_label(tk::Widget& parent, const std::string& text) {
    tk::LabelOptions o;
    o.text = text;
    o.text_color = COLOR_TEXT_MAIN;
    auto label = tk::Label::create(parent, o);
    label->pack({.side = "left", .padx = 5});
    return label;
}

std::shared_ptr<tk::Entry> form_entry(tk::Widget& parent, int width, const std::string& placeholder = {},
                                      bool fill = false) {
    tk::EntryOptions o;
    o.width = width;
    o.placeholder_text = placeholder;
    auto entry = tk::Entry::create(parent, o);
    if (fill) entry->pack({.side = "left", .fill = "x", .expand = true, .padx = 5});
    else entry->pack({.side = "left", .padx = 5});
    return entry;
}

std::shared_ptr<tk::Button> log_button(tk::Widget& parent, const std::string& text, int width, tk::Font font,
                                       tk::Color color, tk::Color hover) {
    tk::ButtonOptions o;
    o.text = text;
    o.width = width;
    o.height = 22;
    o.font = std::move(font);
    o.fg_color = std::move(color);
    o.hover_color = std::move(hover);
    auto button = tk::Button::create(parent, o);
    button->pack({.side = "right", .padx = 2});
    return button;
}

}  // namespace

void BrisvaneApp::setup_ui() {
    tk::Widget& window = *this;

    // The status bar first, so that it holds the bottom edge.
    bottom_status_bar =
        tk::Frame::create(window, {.height = 38, .corner_radius = 0, .fg_color = {"#E5E8E8", "#1E293B"}});
    bottom_status_bar->pack({.side = "bottom", .fill = "x"});

    // The profile bar, its children packed from the right edge inwards, the tab strip last.
    profile_bar = tk::Frame::create(window, {.height = 48, .corner_radius = 8, .fg_color = COLOR_BG_CARD});
    profile_bar->pack({.fill = "x", .padx = 15, .pady = {15, 5}});

    btn_theme_toggle = HorizontalThemeToggle::create(
        *profile_bar, curr_theme, [this](const std::string& theme) { on_theme_switch_changed(theme); });
    btn_theme_toggle->pack({.side = "right", .padx = {4, 12}, .pady = 7});

    tk::OptionMenuOptions lang;
    for (const auto& [code, label] : LANGUAGE_LABELS) lang.values.emplace_back(label);
    lang.width = 150;
    lang.height = 32;
    lang.fg_color = "#1f538d";
    lang.button_color = "#14375e";
    lang.text_color = "#FFFFFF";
    lang.command = [this](const std::string& choice) { on_language_changed(choice); };
    opt_lang = tk::OptionMenu::create(*profile_bar, lang);
    opt_lang->pack({.side = "right", .padx = 4, .pady = 8});
    opt_lang->set(get_label_from_code(curr_lang));

    tk::ButtonOptions scroll;
    scroll.text = "▶";
    scroll.width = 26;
    scroll.height = 32;
    scroll.fg_color = tk::Color::transparent();
    scroll.text_color = COLOR_TEXT_MAIN;
    scroll.hover_color = {"#D5D8DC", "#3A3A3A"};
    btn_scroll_right = tk::Button::create(*profile_bar, scroll);
    btn_scroll_right->pack({.side = "right", .padx = {1, 4}, .pady = 8});
    scroll.text = "◀";
    btn_scroll_left = tk::Button::create(*profile_bar, scroll);
    btn_scroll_left->pack({.side = "right", .padx = {1, 1}, .pady = 8});

    btn_add_profile = tk::Button::create(
        *profile_bar,
        {.text = tr("add_account"), .width = 70, .height = 30, .fg_color = "#27AE60", .hover_color = "#219653"});
    btn_add_profile->pack({.side = "right", .padx = {2, 6}, .pady = 8});
    btn_del_profile = tk::Button::create(
        *profile_bar,
        {.text = tr("del_account"), .width = 70, .height = 30, .fg_color = kRedButton, .hover_color = kRedButtonHover});
    btn_del_profile->pack({.side = "right", .padx = {2, 2}, .pady = 8});

    scroll_profiles_frame = tk::ScrollableFrame::create(
        *profile_bar, {.orientation = "horizontal", .height = 36, .fg_color = tk::Color::transparent()});
    scroll_profiles_frame->pack({.side = "left", .fill = "both", .expand = true, .padx = 4, .pady = 2});
    profile_buttons.clear();

    // The profile form: three rows.
    settings_frame = tk::Frame::create(window, {.corner_radius = 10, .fg_color = COLOR_BG_CARD});
    settings_frame->pack({.fill = "x", .padx = 15, .pady = 5});

    auto row1 = row_frame(*settings_frame);
    row1->pack({.fill = "x", .padx = 10, .pady = {5, 2}});
    lbl_prof_name = form_label(*row1, tr("profile_name"));
    entry_prof_name = form_entry(*row1, 200);

    auto row2 = row_frame(*settings_frame);
    row2->pack({.fill = "x", .padx = 10, .pady = 5});
    lbl_url = form_label(*row2, tr("webdav_url"));
    entry_url = form_entry(*row2, 280, "dav.example.com 或 https://...", true);
    lbl_user = form_label(*row2, tr("username"));
    entry_user = form_entry(*row2, 120);
    lbl_pass = form_label(*row2, tr("password"));
    entry_pass = form_entry(*row2, 120);
    entry_pass->set_show("*");

    auto row3 = row_frame(*settings_frame);
    row3->pack({.fill = "x", .padx = 10, .pady = 5});
    lbl_remote = form_label(*row3, tr("remote_folder"));
    entry_remote = form_entry(*row3, 180, "/ (預設根目錄)");
    lbl_local = form_label(*row3, tr("local_storage"));
    entry_local = tk::Entry::create(*row3, {.width = 260});
    btn_browse = tk::Button::create(*row3, {.text = tr("browse"), .width = 50});
    btn_hist = tk::Button::create(*row3, {.text = tr("history"),
                                          .width = 80,
                                          .fg_color = kGreyButton,
                                          .hover_color = kGreyButtonHover,
                                          .text_color = COLOR_TEXT_MAIN,
                                          .command = [this] { open_history_viewer(); }});
    btn_clr_hist = tk::Button::create(
        *row3, {.text = tr("clear_history"), .width = 65, .fg_color = kRedButton, .hover_color = kRedButtonHover});
    btn_save_prof = tk::Button::create(
        *row3, {.text = tr("save_profile"), .width = 95, .fg_color = kCyanButton, .hover_color = kCyanButtonHover});
    // The buttons take their room first, from the right edge; the local folder entry, which
    // stretches over what is left, is packed last, so that where a language's texts make the row
    // too wide for the window the entry gets narrower instead of a button being cut. Seen from
    // the left the row reads: remote folder, local folder, browse, history, clear, save.
    btn_save_prof->pack({.side = "right", .padx = 5});
    btn_clr_hist->pack({.side = "right", .padx = 3});
    btn_hist->pack({.side = "right", .padx = 3});
    btn_browse->pack({.side = "right", .padx = 2});
    entry_local->pack({.side = "left", .fill = "x", .expand = true, .padx = 5});

    // The speed card.
    auto speed_card = tk::Frame::create(window, {.corner_radius = 10, .fg_color = COLOR_BG_CARD});
    speed_card->pack({.fill = "x", .padx = 15, .pady = 5});
    auto speed_row = row_frame(*speed_card);
    speed_row->pack({.fill = "x", .padx = 10, .pady = 8});

    chk_autostart = tk::CheckBox::create(*speed_row, {.text = tr("autostart"),
                                                      .text_color = "#00D2FF",
                                                      .font = {"Segoe UI", 13, "bold"},
                                                      .command = [this] { on_autostart_toggled(); }});
    chk_autostart->pack({.side = "left", .padx = {5, 20}});
    lbl_limit_title = tk::Label::create(*speed_row, {.text = tr("speed_limit"), .text_color = COLOR_TEXT_MAIN});
    lbl_limit_title->pack({.side = "left", .padx = {5, 2}});
    speed_slider = tk::Slider::create(*speed_row, {.width = 140, .from = 0, .to = 20, .number_of_steps = 200});
    speed_slider->pack({.side = "left", .padx = 4});
    entry_limit_val = tk::Entry::create(
        *speed_row, {.width = 48, .font = {"Segoe UI", 12, "bold"}, .placeholder_text = tr("speed_ph")});
    entry_limit_val->pack({.side = "left", .padx = 2});
    lbl_unit = tk::Label::create(
        *speed_row, {.text = tr("unit_text"), .text_color = COLOR_SPEED_TEXT, .font = {"Segoe UI", 11, "bold"}});
    lbl_unit->pack({.side = "left", .padx = {2, 15}});
    tooltip_limit.emplace(entry_limit_val, tr("speed_tooltip"));
    btn_adv = tk::Button::create(*speed_row, {.text = tr("btn_adv_settings"),
                                              .width = 105,
                                              .fg_color = kGreyButton,
                                              .hover_color = kGreyButtonHover,
                                              .text_color = COLOR_TEXT_MAIN,
                                              .command = [this] { open_advanced_settings(); }});
    btn_adv->pack({.side = "right", .padx = 5});

    if (config_data.get(settings::autostart_enabled)) chk_autostart->select();
    show_saved_speed_limit();

    // The sync row.
    auto sync_row = row_frame(window);
    sync_row->pack({.fill = "x", .padx = 15, .pady = 5});
    const SyncButtonLook start = sync_start_look(curr_lang);
    const ButtonColors start_colors = sync_button_colors(start.state);
    btn_sync = tk::Button::create(*sync_row, {.text = start.text,
                                              .height = 42,
                                              .fg_color = start_colors.color,
                                              .hover_color = start_colors.hover,
                                              .font = {"Segoe UI", 14, "bold"}});
    btn_sync->pack({.side = "left", .fill = "x", .expand = true, .padx = 5});
    auto speed_box = row_frame(*sync_row);
    speed_box->pack({.side = "right", .padx = 10});
    lbl_schedule_status =
        tk::Label::create(*speed_box, {.text = "", .text_color = "#FFCC00", .font = {"Segoe UI", 12, "bold"}});
    lbl_schedule_status->pack({.side = "left", .padx = 8});
    lbl_total_speed = tk::Label::create(
        *speed_box,
        {.text = tr("total_speed") + " 0.0 MB/s", .text_color = COLOR_SPEED_TEXT, .font = {"Segoe UI", 16, "bold"}});
    lbl_total_speed->pack({.side = "right", .padx = 5});

    // The log card.
    log_card_visible = true;
    log_card_frame = tk::Frame::create(window, {.height = 130, .corner_radius = 8, .fg_color = COLOR_BG_CARD});
    pack_log_card();
    log_card_frame->pack_propagate(false);
    auto log_head = row_frame(*log_card_frame);
    log_head->pack({.fill = "x", .padx = 8, .pady = {4, 2}});
    lbl_log_title = tk::Label::create(
        *log_head, {.text = "📋 Pipeline Live Logs", .text_color = COLOR_TEXT_MUTED, .font = {"Consolas", 12, "bold"}});
    lbl_log_title->pack({.side = "left"});
    const tk::Font small_bold{"Segoe UI", 10, "bold"};
    const tk::Font small{"Segoe UI", 11, ""};
    btn_expand_log = log_button(*log_head, tr("log_expand"), 55, small_bold, kCyanButton, kCyanButtonHover);
    btn_expand_log->set_command([this] { resize_log_window(30); });
    btn_shrink_log = log_button(*log_head, tr("log_shrink"), 55, small_bold, "#555555", "#444444");
    btn_shrink_log->set_command([this] { resize_log_window(-30); });
    btn_copy_log = log_button(*log_head, tr("log_copy"), 65, small, "#34495E", "#2C3E50");
    btn_copy_log->set_command([this] { _copy_pipeline_log(); });
    btn_clear_log = log_button(*log_head, tr("log_clear"), 45, small, kRedButton, kRedButtonHover);
    btn_clear_log->set_command([this] { _clear_pipeline_log(); });
    txt_log_view = tk::TextBox::create(*log_card_frame, {.height = 80,
                                                         .fg_color = {"#F8F9F9", "#111827"},
                                                         .text_color = {"#333333", "#10B981"},
                                                         .font = {"Consolas", 14, ""}});
    txt_log_view->pack({.fill = "both", .expand = true, .padx = 8, .pady = {0, 6}});
    txt_log_view->set_state("disabled");

    // The card list takes the remaining height.
    cards_container = tk::ScrollableFrame::create(window, {.fg_color = COLOR_BG_MAIN});
    cards_container->pack({.fill = "both", .expand = true, .padx = 15, .pady = {5, 2}});

    // The status bar's contents.
    auto right_box = row_frame(*bottom_status_bar);
    right_box->pack({.side = "right", .padx = 10});
    lbl_update_notice =
        tk::Label::create(*right_box, {.text = "", .text_color = "#F59E0B", .font = {"Segoe UI", 12, "bold"}});
    lbl_update_notice->pack({.side = "right", .padx = 5, .pady = 6});
    auto centre_box = row_frame(*bottom_status_bar);
    centre_box->pack({.side = "left", .expand = true});
    btn_toggle_log = tk::Button::create(*centre_box, {.text = tr("btn_log_window"),
                                                      .width = 140,
                                                      .height = 24,
                                                      .fg_color = kGreyButton,
                                                      .hover_color = kGreyButtonHover,
                                                      .text_color = COLOR_TEXT_MAIN,
                                                      .font = {"Segoe UI", 11, "bold"},
                                                      .command = [this] { toggle_log_window(); }});
    btn_toggle_log->pack({.pady = 6});

    bind_sync_controls();
    apply_saved_transfer_settings();
    for (const auto& feature : options_.features) feature->layout_made(*this);
}

void BrisvaneApp::show_saved_speed_limit() {
    engine_->show_saved_speed_limit();
}

void BrisvaneApp::on_autostart_toggled() {
    const bool is_enable = chk_autostart->get() == 1;
    config_data.set(settings::autostart_enabled, is_enable);
    set_autostart(is_enable);
}

}  // namespace brisvane
