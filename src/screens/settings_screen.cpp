// SettingsScreen: the AI completion's settings: switch, endpoint, model, key, test and save.
#include "screens/settings_screen.hpp"

#include "core/files.hpp"
#include "core/text.hpp"
#include "screens/navigator.hpp"
#include "services/ai_service.hpp"
#include "services/backup_service.hpp"
#include "widgets/clamp.hpp"
#include "widgets/dialogs.hpp"
#include "widgets/message_bar.hpp"
#include "widgets/spell_checking.hpp"
#include "widgets/wheel_to_the_page.hpp"

#include <glibmm/main.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/separator.h>

#include <cmath>
#include <cstdio>

namespace plotloom {

namespace {

// The three text entries are read through here, so a space or line end pasted along with a URL,
// model or key neither reaches the settings nor counts as a change.
std::string trimmed(const Gtk::Entry& entry) {
  return std::string(trimWhiteSpace(std::string(entry.get_text())));
}

// "0.7" under every locale: the toolkit sets the writer's locale, whose decimal mark may be a comma.
std::string oneDecimal(double value) {
  // The text is built in a local buffer and copied into the returned string. Rounding happens here
  // only, in what is shown: a value of 1.26 reads "1.3" and 1 reads "1.0", while the value itself
  // stays as it was.
  char text[G_ASCII_DTOSTR_BUF_SIZE];
  g_ascii_formatd(text, sizeof text, "%.1f", value);
  return text;
}

Gtk::Label* dimLabel(const std::string& text) {
  auto* label = Gtk::manage(new Gtk::Label(text));
  label->set_halign(Gtk::ALIGN_START);
  label->set_xalign(0);
  // The settings page does not scroll sideways, so a help line that did not wrap would force the
  // whole page as wide as its text.
  label->set_line_wrap(true);
  label->get_style_context()->add_class("dim");
  return label;
}

// A control at the end of a row that names it, with a dimmed line (if any) under the name.
Gtk::Box* controlRow(const std::string& title, const std::string& subtitle, Gtk::Widget& control) {
  auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12));
  auto* texts = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2));
  auto* name = Gtk::manage(new Gtk::Label(title));
  name->set_halign(Gtk::ALIGN_START);
  name->set_mnemonic_widget(control);
  texts->pack_start(*name, Gtk::PACK_SHRINK);
  if (!subtitle.empty()) texts->pack_start(*dimLabel(subtitle), Gtk::PACK_SHRINK);
  row->pack_start(*texts, Gtk::PACK_EXPAND_WIDGET);
  // Centred rather than stretched, since the row grows as high as the name and its wrapped help
  // line together.
  control.set_valign(Gtk::ALIGN_CENTER);
  control.get_accessible()->set_name(title);
  row->pack_start(control, Gtk::PACK_SHRINK);
  return row;
}

}  // namespace

// Builds the whole page first, shows only the spinner, and starts the two loads last. AI controls
// write to a working copy in _settings that waits for Save; the page and backup controls save at
// each change. Until _loadSettings fills _settings, changeWorkingCopy ignores what the AI controls
// report.
SettingsScreen::SettingsScreen(ScreenContext context)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _context(context) {
  get_style_context()->add_class("plotloom-screen");

  // Loading: a busy indicator and nothing else.
  _loadingSpinner.set_halign(Gtk::ALIGN_CENTER);
  _loadingSpinner.set_valign(Gtk::ALIGN_CENTER);
  _loadingSpinner.set_size_request(32, 32);
  _loadingSpinner.start();
  _stack.add(_loadingSpinner, "loading");

  auto* page = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
  // Back only asks the navigator to pop; unsaved AI settings are dealt with in mayLeave, not here.
  _appBar.addBackButton([this] { _context.navigator.pop(); });
  page->pack_start(_appBar, Gtk::PACK_SHRINK);
  auto* scroller = Gtk::manage(new Gtk::ScrolledWindow());
  scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  page->pack_start(*scroller, Gtk::PACK_EXPAND_WIDGET);
  auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 12));
  column->set_margin_start(24);
  column->set_margin_end(24);
  column->set_margin_top(16);
  column->set_margin_bottom(32);
  auto* clamp = makeClamp(720);
  clamp->add(*column);
  scroller->add(*clamp);
  // Kept for revealResult, which measures positions inside _scrolled and moves the adjustment of
  // _scroller. Both widgets are managed, so their containers own them and these pointers must not
  // be deleted.
  _scroller = scroller;
  _scrolled = clamp;

  column->pack_start(*_buildSectionTitle("AI Autocompletion"), Gtk::PACK_SHRINK);
  column->pack_start(*_buildSectionSubtitle(), Gtk::PACK_SHRINK);

  // The handler runs for the writer's click and also when redraw sets the switch;
  // changeWorkingCopy tells the two apart by _updating, so the AI handlers need no check of their
  // own.
  _enabled.property_active().signal_changed().connect([this] {
    const bool on = _enabled.get_active();
    changeWorkingCopy([&](AISettings::Fields& fields) { fields.enabled = on; });
  });
  column->pack_start(*controlRow("Enable AI Autocompletion", "Show suggestions as you type", _enabled),
                     Gtk::PACK_SHRINK);

  // The row ids are the names from AISettings::nameOf, the same ones redraw selects by. A row
  // appended under another id could not be selected from stored settings, and choosing it would be
  // read as kAfterPause.
  _suggest.append(std::string(AISettings::nameOf(AISettings::Suggest::kAfterPause)), "After a pause");
  _suggest.append(std::string(AISettings::nameOf(AISettings::Suggest::kOnlyWhenAsked)), "Only when asked");
  _suggest.signal_changed().connect([this] {
    const auto suggest = _suggest.get_active_id().raw() == AISettings::nameOf(AISettings::Suggest::kOnlyWhenAsked)
                             ? AISettings::Suggest::kOnlyWhenAsked
                             : AISettings::Suggest::kAfterPause;
    changeWorkingCopy([&](AISettings::Fields& fields) { fields.suggest = suggest; });
  });
  column->pack_start(*controlRow("Suggest", "Ctrl+Space asks for a word at the caret either way", _suggest),
                     Gtk::PACK_SHRINK);
  auto* pause = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4));
  _pauseLabel.set_halign(Gtk::ALIGN_START);
  _pause.set_range(static_cast<double>(AISettings::kShortestPauseMs), static_cast<double>(AISettings::kLongestPauseMs));
  _pause.set_increments(100, 100);
  _pause.set_digits(0);
  _pause.set_round_digits(0);
  _pause.set_draw_value(false);
  _pause.get_accessible()->set_name("Pause before suggesting");
  // In tenths of a second: 200, 300, … 2,000 ms.
  _pause.signal_value_changed().connect([this] {
    // Rounded to the nearest hundred, as dragging can stop between steps: 1234 becomes 12.34, then
    // 12, then 1200. The redraw that follows moves the slider itself to 1200.
    const auto value = static_cast<int64_t>(std::lround(_pause.get_value() / 100) * 100);
    changeWorkingCopy([&](AISettings::Fields& fields) { fields.pauseMs = value; });
  });
  pause->pack_start(_pauseLabel, Gtk::PACK_SHRINK);
  pause->pack_start(_pause, Gtk::PACK_SHRINK);
  column->pack_start(*pause, Gtk::PACK_SHRINK);
  _useStoryNotes.property_active().signal_changed().connect([this] {
    const bool on = _useStoryNotes.get_active();
    changeWorkingCopy([&](AISettings::Fields& fields) { fields.useStoryNotes = on; });
  });
  column->pack_start(*controlRow("Use story notes",
                                "With each request, send the story notes of the names before the caret",
                                _useStoryNotes),
                     Gtk::PACK_SHRINK);
  column->pack_start(*Gtk::manage(new Gtk::Separator(Gtk::ORIENTATION_HORIZONTAL)), Gtk::PACK_SHRINK);

  column->pack_start(*textField("API URL", "The base URL of your OpenAI-compatible API",
                                "https://api.example.com/v1", _apiUrl),
                     Gtk::PACK_SHRINK);
  column->pack_start(*textField("Model", "The model to use for completions", "gpt-3.5-turbo", _model),
                     Gtk::PACK_SHRINK);
  // The key shows as dots only, with no way to reveal it.
  _apiKey.set_visibility(false);
  // U+2022 is the bullet. The input purpose set next tells input methods and on-screen keyboards
  // that this is a password, which hiding the characters alone does not.
  _apiKey.set_invisible_char(U'\u2022');
  _apiKey.set_input_purpose(Gtk::INPUT_PURPOSE_PASSWORD);
  column->pack_start(*textField("API Key", "Your API key for authentication", "sk-...", _apiKey),
                     Gtk::PACK_SHRINK);

  column->pack_start(*_buildSectionTitle("Advanced Settings"), Gtk::PACK_SHRINK);
  auto* sliders = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 24));
  sliders->set_homogeneous(true);
  // Shared by the two AI sliders. Drawing the value is off because the label above carries it,
  // written by redraw, which can also tell a value the slider cannot reach.
  auto slider = [](Gtk::Label& label, Gtk::Scale& scale, double low, double high, double step, int digits) {
    auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4));
    label.set_halign(Gtk::ALIGN_START);
    scale.set_range(low, high);
    scale.set_increments(step, step);
    scale.set_digits(digits);
    scale.set_round_digits(digits);
    scale.set_draw_value(false);
    box->pack_start(label, Gtk::PACK_SHRINK);
    box->pack_start(scale, Gtk::PACK_SHRINK);
    return box;
  };
  sliders->pack_start(*slider(_temperatureLabel, _temperature, 0.0, 2.0, 0.1, 1));
  sliders->pack_start(*slider(_maxTokensLabel, _maxTokens, 10, 200, 10, 0));
  _temperature.get_accessible()->set_name("Temperature");
  _maxTokens.get_accessible()->set_name("Max Tokens");
  // Only the steps: tenths from 0.0 to 2.0, tens from 10 to 200.
  _temperature.signal_value_changed().connect([this] {
    // The division comes after the rounding so that the stored value is a whole number of tenths:
    // 0.74 becomes 7.4, then 7, then 0.7.
    const double value = std::round(_temperature.get_value() * 10) / 10;
    changeWorkingCopy([&](AISettings::Fields& fields) { fields.temperature = value; });
  });
  _maxTokens.signal_value_changed().connect([this] {
    // The same rounding in tens: 87 becomes 8.7, then 9, then 90.
    const auto value = static_cast<int64_t>(std::lround(_maxTokens.get_value() / 10) * 10);
    changeWorkingCopy([&](AISettings::Fields& fields) { fields.maxTokens = value; });
  });
  column->pack_start(*sliders, Gtk::PACK_SHRINK);

  // Streaming follows the Save button like the rest of the section.
  _streamAnswers.property_active().signal_changed().connect([this] {
    const bool on = _streamAnswers.get_active();
    changeWorkingCopy([&](AISettings::Fields& fields) { fields.streamAnswers = on; });
  });
  column->pack_start(*controlRow("Stream answers",
                                "Show the first word as soon as it arrives. Turn off for endpoints that cannot "
                                "stream.",
                                _streamAnswers),
                     Gtk::PACK_SHRINK);

  auto* buttons = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12));
  buttons->set_homogeneous(true);
  _testIcon.set_from_icon_name("network-transmit-receive-symbolic", Gtk::ICON_SIZE_BUTTON);
  _testSpinner.set_size_request(16, 16);
  // The show_all at the end of the constructor would show the spinner beside the icon; with this
  // set, its visibility is left to redraw.
  _testSpinner.set_no_show_all(true);
  _testContent.set_halign(Gtk::ALIGN_CENTER);
  _testContent.pack_start(_testIcon, Gtk::PACK_SHRINK);
  _testContent.pack_start(_testSpinner, Gtk::PACK_SHRINK);
  _testContent.pack_start(_testLabel, Gtk::PACK_SHRINK);
  _testButton.add(_testContent);
  // A fixed name, as the button holds a box rather than a plain label and the text inside changes
  // to "Testing..." during a test.
  _testButton.get_accessible()->set_name("Test Connection");
  // A signal handler cannot wait for a coroutine, so the task is detached and runs on after the
  // click; _testConnection itself refuses a second run while one is going.
  _testButton.signal_clicked().connect([this] { _testConnection().detach(); });
  _saveButton.set_label("Save Settings");
  _saveButton.set_image_from_icon_name("document-save-symbolic", Gtk::ICON_SIZE_BUTTON);
  _saveButton.set_always_show_image(true);
  _saveButton.get_style_context()->add_class("suggested-action");
  _saveButton.signal_clicked().connect([this] { _saveSettings().detach(); });
  buttons->pack_start(_testButton);
  buttons->pack_start(_saveButton);
  column->pack_start(*buttons, Gtk::PACK_SHRINK);

  _result.get_style_context()->add_class("test-result");
  _result.pack_start(_resultIcon, Gtk::PACK_SHRINK);
  _resultText.set_halign(Gtk::ALIGN_START);
  _resultText.set_line_wrap(true);
  _result.pack_start(_resultText, Gtk::PACK_EXPAND_WIDGET);
  // Keeps show_all from showing an empty result. It also stops show_all from reaching the
  // children, which is why redraw shows the icon and the text one by one.
  _result.set_no_show_all(true);
  column->pack_start(_result, Gtk::PACK_SHRINK);
  // A new result may lie below the window's edge: once laid out, it is scrolled into view.
  _result.signal_size_allocate().connect([this](Gtk::Allocation&) {
    // _testConnection sets the flag once per finished test. Without it, any later layout, such as
    // resizing the window, would pull the page back to the result while the writer is reading
    // elsewhere.
    if (!_revealResult) return;
    _revealResult = false;
    // The scroll waits for an idle moment because this signal comes in the middle of a layout
    // pass, when the positions and the scroll range may still be the old ones. track_obj drops the
    // call if the screen is destroyed before it runs.
    Glib::signal_idle().connect_once(sigc::track_obj([this] { revealResult(); }, *this));
  });

  // An endpoint that answers a request to stream with one JSON body works, but gives the word
  // only with the whole answer: the writer may turn streaming off (and save, as ever).
  auto* noteText = dimLabel("This endpoint does not stream its answers.");
  _streamingNote.pack_start(*noteText, Gtk::PACK_EXPAND_WIDGET);
  _turnOffStreaming.set_valign(Gtk::ALIGN_CENTER);
  // Changes only the working copy. The redraw it causes turns the "Stream answers" switch off and
  // hides this note, since offersToTurnOffStreaming no longer holds.
  _turnOffStreaming.signal_clicked().connect([this] {
    changeWorkingCopy([](AISettings::Fields& fields) { fields.streamAnswers = false; });
  });
  _streamingNote.pack_start(_turnOffStreaming, Gtk::PACK_SHRINK);
  // Shown by hand, because the box below is kept out of show_all and its children with it.
  noteText->show();
  _turnOffStreaming.show();
  _streamingNote.set_no_show_all(true);
  column->pack_start(_streamingNote, Gtk::PACK_SHRINK);

  buildPageSection(*column);
  buildBackupsSection(*column);

  auto* about = _buildSectionTitle("About");
  about->set_margin_top(32);
  column->pack_start(*about, Gtk::PACK_SHRINK);
  auto* aboutRow = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 16));
  auto* info = Gtk::manage(new Gtk::Image());
  info->set_from_icon_name("help-about-symbolic", Gtk::ICON_SIZE_LARGE_TOOLBAR);
  aboutRow->pack_start(*info, Gtk::PACK_SHRINK);
  auto* aboutTexts = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2));
  auto* name = Gtk::manage(new Gtk::Label("Plotloom"));
  name->set_halign(Gtk::ALIGN_START);
  aboutTexts->pack_start(*name, Gtk::PACK_SHRINK);
  aboutTexts->pack_start(*dimLabel(kVersion), Gtk::PACK_SHRINK);
  aboutRow->pack_start(*aboutTexts, Gtk::PACK_EXPAND_WIDGET);
  column->pack_start(*aboutRow, Gtk::PACK_SHRINK);

  leaveTheWheelToThePage(*_scrolled);
  // Escape is Back, unless a control wanted it first.
  signal_key_press_event().connect([this](GdkEventKey* event) {
    // Escape with Ctrl, Shift, Alt or the like is passed on. The mask leaves out lock keys, so
    // Escape still works with Caps Lock on.
    if (event->keyval != GDK_KEY_Escape || (event->state & gtk_accelerator_get_default_mod_mask()))
      return false;
    _context.navigator.pop();
    return true;
  });

  // The order of these steps matters: Gtk::Stack switches only to a child that is visible, so
  // show_all has to come before "loading" is chosen.
  _stack.add(*page, "settings");
  pack_start(_stack, Gtk::PACK_EXPAND_WIDGET);
  show_all();
  _stack.set_visible_child("loading");

  // Started once all the controls exist, because both loads end by filling them in. They run
  // independently and may finish in either order; only _loadSettings takes the spinner away.
  _loadSettings().detach();
  loadBackupSettings().detach();
}

// The handlers here go to changePageSettings, which has no _updating check, so each signal that
// also fires when the program sets a control must check it first. A new control without that check
// would save while showPageSettings is still filling in the others.
void SettingsScreen::buildPageSection(Gtk::Box& column) {
  auto* title = _buildSectionTitle("Page");
  title->set_margin_top(32);
  column.pack_start(*title, Gtk::PACK_SHRINK);
  column.pack_start(*dimLabel("How your pages read while you write. Changes apply at once."), Gtk::PACK_SHRINK);

  auto row = [&column](const std::string& name, const std::string& help, Gtk::Widget& control) {
    column.pack_start(*controlRow(name, help, control), Gtk::PACK_SHRINK);
  };
  _pageFont.set_use_font(true);
  _pageFont.set_show_style(false);
  // No _updating check is needed: GTK emits font-set only when the writer picks a font, not when
  // set_font_name is called.
  _pageFont.signal_font_set().connect([this] {
    changePageSettings([&](PageSettings& settings) { settings.font = _pageFont.get_font_name(); });
  });
  row("Font", "The typeface and size of the text", _pageFont);

  // One labelled slider: `apply` puts the slider's number into its field of PageSettings. The
  // label's text is left to showPageSettings, as it shows the settings in force.
  auto scale = [&](Gtk::Label& label, Gtk::Scale& control, double low, double high, double step, int digits,
                   const char* name, std::function<void(PageSettings&, double)> apply) {
    auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4));
    label.set_halign(Gtk::ALIGN_START);
    control.set_range(low, high);
    // An arrow key moves by one step and a page key by five: 1 and 5 characters for the line
    // length, 0.1 and 0.5 for the line spacing.
    control.set_increments(step, step * 5);
    control.set_digits(digits);
    control.set_round_digits(digits);
    control.set_draw_value(false);
    control.get_accessible()->set_name(name);
    // The handler outlives this call, so it owns `apply` by move. `control` can be held by
    // reference because the sliders passed in are members of the screen, not locals.
    control.signal_value_changed().connect([this, &control, apply = std::move(apply)] {
      if (_updating) return;
      double value = control.get_value();
      changePageSettings([&](PageSettings& settings) { apply(settings, value); });
    });
    box->pack_start(label, Gtk::PACK_SHRINK);
    box->pack_start(control, Gtk::PACK_SHRINK);
    column.pack_start(*box, Gtk::PACK_SHRINK);
  };
  scale(_columnLabel, _column, PageSettings::kNarrowestColumn, PageSettings::kWidestColumn, 1, 0, "Line length",
        [](PageSettings& settings, double value) { settings.columnWidth = static_cast<int>(std::lround(value)); });
  scale(_lineSpacingLabel, _lineSpacing, PageSettings::kTightestLines, PageSettings::kLoosestLines, 0.1, 1,
        "Line spacing", [](PageSettings& settings, double value) { settings.lineSpacing = std::round(value * 10) / 10; });
  scale(_paragraphSpacingLabel, _paragraphSpacing, 0, PageSettings::kMostParagraphSpacing, 1, 0, "Paragraph spacing",
        [](PageSettings& settings, double value) { settings.paragraphSpacing = static_cast<int>(std::lround(value)); });

  _spellChecking.property_active().signal_changed().connect([this] {
    if (_updating) return;
    bool on = _spellChecking.get_active();
    changePageSettings([&](PageSettings& settings) { settings.spellChecking = on; });
  });
  _keepLineInMiddle.property_active().signal_changed().connect([this] {
    if (_updating) return;
    bool on = _keepLineInMiddle.get_active();
    changePageSettings([&](PageSettings& settings) { settings.keepLineInMiddle = on; });
  });
  row("Keep the line being written in the middle", "While you type, the line stays at eye height", _keepLineInMiddle);
  row("Check spelling", "Underline misspelt words as you type", _spellChecking);
  // The language codes serve as row ids, so what SpellChecking::language() gives must be one of
  // them for showPageSettings to select its row.
  for (const auto& language : SpellChecking::available()) _spellLanguage.append(language.code, language.name);
  _spellLanguage.signal_changed().connect([this] {
    if (_updating) return;
    std::string code = _spellLanguage.get_active_id();
    changePageSettings([&](PageSettings& settings) { settings.spellLanguage = code; });
  });
  row("Spelling language", "The dictionary the spelling is checked against", _spellLanguage);
}

void SettingsScreen::buildBackupsSection(Gtk::Box& column) {
  auto* title = _buildSectionTitle("Backups");
  title->set_margin_top(32);
  column.pack_start(*title, Gtk::PACK_SHRINK);
  column.pack_start(*dimLabel("Each novel is backed up when it closes and every hour while you write. Restore one "
                              "from the main menu. Changes apply at once."),
                    Gtk::PACK_SHRINK);
  _backupsFolder.set_action(Gtk::FILE_CHOOSER_ACTION_SELECT_FOLDER);
  _backupsFolder.set_title("Backups Folder");
  _backupsFolder.get_accessible()->set_name("Backups folder");
  // Like font-set, file-set is emitted only for the writer's own choice, so filling in the folder
  // in loadBackupSettings does not save it again.
  _backupsFolder.signal_file_set().connect([this] { saveBackupSettings().detach(); });
  column.pack_start(*controlRow("Backups folder", "Another disk or a synced folder keeps them safest", _backupsFolder),
                    Gtk::PACK_SHRINK);
  auto count = [&](Gtk::SpinButton& control, const std::string& name, const std::string& help, int low) {
    // The range is set before the handler is connected: a spin button standing at 0 is lifted to a
    // low end of 1, and that change would otherwise save a half-built page over the stored
    // settings.
    control.set_range(low, BackupService::kMostKept);
    control.set_increments(1, 10);
    control.set_digits(0);
    control.get_accessible()->set_name(name);
    control.signal_value_changed().connect([this] {
      if (!_updating) saveBackupSettings().detach();
    });
    column.pack_start(*controlRow(name, help, control), Gtk::PACK_SHRINK);
  };
  count(_keepLast, "Latest backups kept", "However old they are", 1);
  count(_keepDays, "Days with one backup kept", "The last backup of each of these days", 0);
}

Task<void> SettingsScreen::loadBackupSettings() {
  // The pattern of the coroutines here: take a weak reference before the first wait, and test it
  // after a wait before touching any member, since the writer may have closed the screen meanwhile
  // and `this` would be gone.
  std::weak_ptr<bool> alive = _alive;
  auto reading = BackupService::fromPreferences(_context.services.preferences);
  // No test of `alive` is needed after this wait, as the next steps use only the local service. A
  // folder that cannot be made is logged and the rest is still shown.
  BackupService service = co_await reading;
  // The chooser shows only a folder that is there.
  try {
    auto making = Files::makeDirectoryWithParents(service.root());
    co_await making;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[Settings] Could not make the backups folder: %s\n", e.what());
  }
  if (alive.expired()) co_return;
  // Without the flag, setting _keepLast would at once save the new count together with whatever
  // _keepDays held before its own value was filled in.
  _updating = true;
  _backupsFolder.set_current_folder(service.root());
  _keepLast.set_value(service.policy().keepLast);
  _keepDays.set_value(service.policy().keepDays);
  _updating = false;
}

Task<void> SettingsScreen::saveBackupSettings() {
  std::weak_ptr<bool> alive = _alive;
  std::string folder = _backupsFolder.get_filename();
  // The default folder is stored as none, so that it follows $XDG_DATA_HOME.
  if (folder == BackupService::defaultRoot()) folder.clear();
  // The folder and both counts are read before the wait and saved together whichever of them
  // changed, so the write needs nothing from the screen. Only a message about a failure does,
  // hence the test of `alive` in the handler.
  const BackupPolicy policy(_keepLast.get_value_as_int(), _keepDays.get_value_as_int());
  try {
    auto saving = BackupService::savePreferences(_context.services.preferences, folder, policy);
    co_await saving;
  } catch (const std::exception& e) {
    if (!alive.expired()) _context.messages.show("Could not save the backup settings: " + std::string(e.what()));
  }
}

// Fills the page controls from the service's settings, under _updating so that their handlers stay
// quiet. It runs after loading and after each change, and so also corrects a control that stands
// between steps.
void SettingsScreen::showPageSettings() {
  const PageSettings& settings = _context.services.page.settings();
  _updating = true;
  _pageFont.set_font_name(settings.font);
  _columnLabel.set_text("Line length: " + std::to_string(settings.columnWidth) + " characters");
  _column.set_value(settings.columnWidth);
  _lineSpacingLabel.set_text("Line spacing: " + oneDecimal(settings.lineSpacing));
  _lineSpacing.set_value(settings.lineSpacing);
  _paragraphSpacingLabel.set_text("Paragraph spacing: " + std::to_string(settings.paragraphSpacing) + " px");
  _paragraphSpacing.set_value(settings.paragraphSpacing);
  _spellChecking.set_active(settings.spellChecking);
  _keepLineInMiddle.set_active(settings.keepLineInMiddle);
  // No language chosen: the one in force (the locale's).
  SpellChecking::setLanguage(settings.spellLanguage);
  // The row is chosen by what the spell checker reports, not by the stored code, which may be
  // empty. Redrawing thus has an effect beyond this screen: the call above sets the language in
  // force.
  _spellLanguage.set_active_id(SpellChecking::language());
  _spellLanguage.set_sensitive(settings.spellChecking);
  _updating = false;
}

void SettingsScreen::changePageSettings(const std::function<void(PageSettings&)>& change) {
  // The change is made on a copy, which goes to the service whole; there is no working copy or
  // Save button for the page settings.
  PageSettings settings = _context.services.page.settings();
  change(settings);
  // The save is started before the controls are redrawn, because showPageSettings reads the
  // service again and not this local, which has been moved from.
  savePageSettings(std::move(settings)).detach();
  showPageSettings();
}

// The settings are taken by value so that they live in the coroutine: changePageSettings returns,
// and its local ends, while the write may still be going on.
Task<void> SettingsScreen::savePageSettings(PageSettings settings) {
  std::weak_ptr<bool> alive = _alive;
  // A copy of the handle, so that the save does not reach through _context, which goes away with
  // the screen.
  auto page = _context.services.page;
  try {
    auto save = page.save(std::move(settings));
    co_await save;
  } catch (const std::exception& e) {
    if (!alive.expired())
      _context.messages.show("The page settings are in use but could not be saved: " + std::string(e.what()));
  }
}

SettingsScreen::~SettingsScreen() {
  // Expires the weak references held by waiting coroutines before the members are torn down; one
  // that resumes later sees this and ends without touching the screen.
  _alive.reset();
}

Gtk::Label* SettingsScreen::_buildSectionTitle(const std::string& text) {
  auto* label = Gtk::manage(new Gtk::Label(text));
  label->set_halign(Gtk::ALIGN_START);
  label->get_style_context()->add_class("settings-heading");
  return label;
}

Gtk::Label* SettingsScreen::_buildSectionSubtitle() {
  return dimLabel("Configure an OpenAI-compatible API endpoint for writing suggestions.");
}

Gtk::Box* SettingsScreen::textField(const std::string& label, const std::string& help,
                                    const std::string& hint, Gtk::Entry& entry) {
  auto* field = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4));
  auto* title = Gtk::manage(new Gtk::Label(label));
  title->set_halign(Gtk::ALIGN_START);
  title->get_style_context()->add_class("field-label");
  title->set_mnemonic_widget(entry);
  // The hint is an example and not a default: it shows only in an empty entry, which still reads
  // as empty text.
  entry.set_placeholder_text(hint);
  entry.get_accessible()->set_name(label);
  entry.get_accessible()->set_description(help);
  field->pack_start(*title, Gtk::PACK_SHRINK);
  field->pack_start(entry, Gtk::PACK_SHRINK);
  field->pack_start(*dimLabel(help), Gtk::PACK_SHRINK);
  return field;
}

// The working copy is not updated as the writer types; its URL, model and key are those last
// loaded. Whatever needs the current values, for saving, testing or comparing, must come through
// here. _settings must be set, which the callers see to.
AISettings SettingsScreen::typedSettings() const {
  return _settings->changed([this](AISettings::Fields& fields) {
    fields.apiUrl = trimmed(_apiUrl);
    fields.model = trimmed(_model);
    fields.apiKey = trimmed(_apiKey);
  });
}

bool SettingsScreen::hasUnsavedChanges() const {
  // False until loading is done, so a screen still showing the spinner may be left without a
  // question. Values are compared, not edits: a switch turned on and off again leaves nothing to
  // save.
  return _settings && _stored && typedSettings() != *_stored;
}

Gtk::Window* SettingsScreen::parentWindow() {
  // Outside a window, get_toplevel gives a widget that is not a window, and the cast makes that
  // null; showSettings allows for it.
  return dynamic_cast<Gtk::Window*>(get_toplevel());
}

bool SettingsScreen::offersToTurnOffStreaming() const {
  // It asks the working copy as well as the last test, so the note goes as soon as streaming is
  // switched off, by its button or by the switch, and returns if it is switched on again before
  // another test.
  return _testResult && _answeredWithoutStreaming && _settings && _settings->streamAnswers;
}

void SettingsScreen::changeWorkingCopy(const std::function<void(AISettings::Fields&)>& change) {
  // redraw sets the controls, and their signals come back here. Returning while _updating is set
  // ends that loop and also keeps a slider's clamped position from replacing the stored value.
  if (_updating || !_settings) return;
  // Built before the old record goes: emplace destroys it first.
  AISettings next = _settings->changed(change);
  _settings.emplace(std::move(next));
  redraw();
}

void SettingsScreen::revealResult() {
  // Another test may have begun between the layout and this idle call, hiding the result again.
  if (!_result.get_visible()) return;
  // The note about streaming lies right under the result, so when it shows, the stretch to reveal
  // ends at its lower edge.
  Gtk::Widget& last = _streamingNote.get_visible() ? static_cast<Gtk::Widget&>(_streamingNote) : _result;
  int x = 0, top = 0, bottom = 0;
  if (!_result.translate_coordinates(*_scrolled, 0, 0, x, top) ||
      !last.translate_coordinates(*_scrolled, 0, last.get_allocated_height(), x, bottom))
    return;
  // Scrolls no further than needed. With 600 px in view from 0 and a result from 900 to 960, the
  // page moves to 360; a result already in view moves nothing.
  _scroller->get_vadjustment()->clamp_page(top, bottom);
}

void SettingsScreen::redraw() {
  // Must be set before the first control is touched and cleared after the last, as GTK emits the
  // change signals inside the setters.
  _updating = true;
  if (_settings) {
    _enabled.set_active(_settings->enabled);
    // Stored values outside a slider's range show at its nearest end; the label tells the value.
    _temperatureLabel.set_text("Temperature: " + oneDecimal(_settings->temperature));
    _temperature.set_value(_settings->temperature);
    _maxTokensLabel.set_text("Max Tokens: " + std::to_string(_settings->maxTokens));
    // With a stored 500 the label says 500 while the slider stands at 200, its end. The 500 is
    // kept and saved again unless the writer moves the slider.
    _maxTokens.set_value(static_cast<double>(_settings->maxTokens));
    _streamAnswers.set_active(_settings->streamAnswers);
    _suggest.set_active_id(std::string(AISettings::nameOf(_settings->suggest)));
    _pauseLabel.set_text("Pause before suggesting: " + std::to_string(_settings->pauseMs) + " ms");
    _pause.set_value(static_cast<double>(_settings->pauseMs));
    // Asked only by the writer, a word comes at once.
    _pause.set_sensitive(_settings->suggest == AISettings::Suggest::kAfterPause);
    _useStoryNotes.set_active(_settings->useStoryNotes);
  }
  _testButton.set_sensitive(!_isTesting);
  _testLabel.set_text(_isTesting ? "Testing..." : "Test Connection");
  _testIcon.set_visible(!_isTesting);
  _testSpinner.set_visible(_isTesting);
  if (_isTesting)
    _testSpinner.start();
  else
    _testSpinner.stop();
  _result.set_visible(_testResult.has_value());
  if (_testResult) {
    // Success is read from the wording of the message, so the texts in _testConnection are tied to
    // this line: the one for success must contain "successful" and the one for failure must not.
    bool success = _testResult->find("successful") != std::string::npos;
    auto style = _result.get_style_context();
    // The class of the earlier test is taken off first; otherwise a failure followed by a success
    // would carry both styles.
    style->remove_class(success ? "failure" : "success");
    style->add_class(success ? "success" : "failure");
    _resultIcon.set_from_icon_name(success ? "emblem-ok-symbolic" : "dialog-error-symbolic",
                                   Gtk::ICON_SIZE_BUTTON);
    _resultText.set_text(*_testResult);
    _resultIcon.show();
    _resultText.show();
  }
  _streamingNote.set_visible(offersToTurnOffStreaming());
  _updating = false;
}

void SettingsScreen::showSettings() {
  _isLoading = false;
  _loadingSpinner.stop();
  // The settings must be the visible page before the keyboard is moved below, since a hidden page
  // cannot take the focus.
  _stack.set_visible_child("settings");
  redraw();
  showPageSettings();
  // Shown while loading, the screen had nothing to take the keyboard, which stayed on the
  // screen below: Escape and Tab are this one's now.
  Gtk::Window* window = parentWindow();
  Gtk::Widget* focus = window ? window->get_focus() : nullptr;
  // Focus already inside this screen is left where it is; otherwise it goes to the first control
  // that accepts it, as if Tab had been pressed.
  if (!focus || !focus->is_ancestor(*this)) child_focus(Gtk::DIR_TAB_FORWARD);
}

// Loads the AI settings, then the page settings, and shows the screen even if either fails. The
// first failure is the one kept, so the writer gets one message, after the settings are on view.
Task<void> SettingsScreen::_loadSettings() {
  std::weak_ptr<bool> alive = _alive;
  std::string failure;
  try {
    co_await _context.services.completion.loadSettings();
  } catch (const std::exception& e) {
    failure = e.what();
  }
  // Tested between the two loads because the next one reaches the page service through a member.
  if (alive.expired()) co_return;
  try {
    auto page = _context.services.page;
    auto load = page.load();
    co_await load;
  } catch (const std::exception& e) {
    if (failure.empty()) failure = e.what();
  }
  if (alive.expired()) co_return;
  // A stored text that cannot be read leaves the settings in force, which the screen shows.
  _settings.emplace(_context.services.completion.settings());
  // The entries are filled before _stored is set below, because typedSettings reads them.
  _apiUrl.set_text(_settings->apiUrl);
  _model.set_text(_settings->model);
  _apiKey.set_text(_settings->apiKey);
  // Stored through typedSettings, so that both sides of the later comparison are trimmed: a model
  // saved as "name " becomes "name" here, and merely opening the screen does not count as a
  // change.
  _stored.emplace(typedSettings());
  showSettings();
  if (!failure.empty()) _context.messages.show("The saved settings could not be read: " + failure);
}

// Gives whether the settings were written. The Save button ignores the answer; mayLeave uses it to
// decide whether the screen may go. After a failure _stored stays as it was, so the changes still
// count as unsaved.
Task<bool> SettingsScreen::_saveSettings() {
  std::weak_ptr<bool> alive = _alive;
  if (!_settings) co_return false;
  // A snapshot taken before the wait. It is also what becomes _stored, so anything the writer
  // changes while the write runs is still seen as unsaved afterwards.
  AISettings settings = typedSettings();
  try {
    co_await _context.services.completion.saveSettings(settings);
  } catch (const std::exception& e) {
    // The settings are in force already; only writing them failed, and the writer is told.
    std::fprintf(stderr, "Could not store the AI settings: %s\n", e.what());
    if (!alive.expired())
      _context.messages.show("The settings are in use but could not be saved: " + std::string(e.what()));
    co_return false;
  }
  // The write succeeded even though the screen has gone, hence true; only the message and _stored
  // are skipped.
  if (alive.expired()) co_return true;
  _stored.emplace(std::move(settings));
  _context.messages.show("Settings saved");
  co_return true;
}

Task<bool> SettingsScreen::mayLeave() {
  if (!hasUnsavedChanges()) co_return true;
  std::weak_ptr<bool> alive = _alive;
  // Counts the questions now waiting for the writer, from before the dialog opens until after any
  // save it led to. A new way out of this method must lower it again, unless the screen is gone
  // and the counter with it.
  ++_questionsOpen;
  ChoiceDialogOptions options(
      "Save Changes to the AI Settings?",
      "Your changes to the AI autocompletion are not saved. If you discard them, the saved "
      "settings stay in use.",
      "Save", "Discard");
  auto asking = Dialogs::choose(parentWindow(), options);
  const Dialogs::Choice choice = co_await asking;
  if (alive.expired()) co_return false;
  // Only Discard lets the screen go at once. Save does so if the write succeeds, and any other
  // answer leaves the screen as it was, with its changes.
  bool mayGo = choice == Dialogs::Choice::kDrop;
  if (choice == Dialogs::Choice::kKeep) {
    // A save that fails keeps the screen, its message telling why.
    auto saving = _saveSettings();
    mayGo = co_await saving;
    // Saving is a second wait, so the screen has to be checked again before the counter is
    // touched.
    if (alive.expired()) co_return false;
  }
  --_questionsOpen;
  co_return mayGo;
}

// Tests what is typed now, saved or not, and leaves both the working copy and _stored alone. The
// tested copy has `enabled` turned on, so a connection can be tried before the completion is
// switched on.
Task<void> SettingsScreen::_testConnection() {
  std::weak_ptr<bool> alive = _alive;
  if (!_settings || _isTesting) co_return;
  // Set before the first wait, so that a second click finds it. The redraw below disables the
  // button, starts the spinner and hides the earlier result.
  _isTesting = true;
  _testResult.reset();
  _answeredWithoutStreaming = false;
  redraw();
  // The test asks as completions will: streamed or not, as the working copy says.
  AISettings test = typedSettings().changed([](AISettings::Fields& fields) { fields.enabled = true; });
  // The test runs on a copied handle and its own settings, so it can finish even if the screen is
  // closed meanwhile.
  auto completion = _context.services.completion;
  auto testing = completion.testConnection(std::move(test));
  auto result = co_await testing;
  if (alive.expired()) co_return;
  _isTesting = false;
  const auto& word = result.word;
  // An answer without a word, or with an empty one, counts as a failure: reaching the endpoint is
  // not enough, it has to give something to suggest.
  _testResult = word && !word->empty() ? "Connection successful!" : "Connection failed. Check your settings.";
  _answeredWithoutStreaming = result.answeredWithoutStreaming;
  // Asks for one scroll to the result, which happens after the redraw below has made it visible
  // and it has been laid out.
  _revealResult = true;
  redraw();
}

}  // namespace plotloom
