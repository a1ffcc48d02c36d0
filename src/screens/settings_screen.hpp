// SettingsScreen: the AI completion's settings: switch, endpoint, model, key, test and save.
#pragma once

#include "core/task.hpp"
#include "models/ai_settings.hpp"
#include "models/page_settings.hpp"
#include "screens/navigator.hpp"
#include "screens/screen_context.hpp"
#include "widgets/app_bar.hpp"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/entry.h>
#include <gtkmm/filechooserbutton.h>
#include <gtkmm/fontbutton.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/scale.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinbutton.h>
#include <gtkmm/spinner.h>
#include <gtkmm/stack.h>
#include <gtkmm/switch.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace plotloom {

// Works on a copy of the settings: nothing takes effect until "Save Settings", and then at once.
// Left with the AI section changed, it asks whether to save.
class SettingsScreen : public Gtk::Box, public AsksBeforeLeaving {
 public:
  static constexpr const char* kVersion = "Version 0.0.1";

  explicit SettingsScreen(ScreenContext context);
  ~SettingsScreen() override;

  bool isLoading() const { return _isLoading; }
  bool isTesting() const { return _isTesting; }
  const std::optional<std::string>& testResult() const { return _testResult; }
  // The last test's endpoint answered a request to stream with one JSON body, and the screen
  // offers to turn streaming off (while it is on in the working copy).
  bool offersToTurnOffStreaming() const;
  // The working copy, once loaded.
  const std::optional<AISettings>& workingCopy() const { return _settings; }
  // The question on leaving is open, or its "Save" is being written.
  bool isAskingToLeave() const { return _questionsOpen > 0; }

  // Whether the settings were stored; a failure is told in the message bar.
  Task<bool> _saveSettings();
  Task<void> _testConnection();
  // Nothing changed in the AI section, or the writer saved or discarded it.
  Task<bool> mayLeave() override;

 private:
  Task<void> _loadSettings();
  // The "Page" section: in force and saved at every change.
  void buildPageSection(Gtk::Box& column);
  void showPageSettings();
  // The "Backups" section: where they go and how many stay, saved at every change.
  void buildBackupsSection(Gtk::Box& column);
  Task<void> loadBackupSettings();
  Task<void> saveBackupSettings();
  void changePageSettings(const std::function<void(PageSettings&)>& change);
  Task<void> savePageSettings(PageSettings settings);
  void showSettings();
  // The AI section as saving would store it: the fields trimmed, with the working copy.
  AISettings typedSettings() const;
  bool hasUnsavedChanges() const;
  Gtk::Window* parentWindow();
  void redraw();
  // The working copy replaced by one that differs in what `change` sets (no text field).
  void changeWorkingCopy(const std::function<void(AISettings::Fields&)>& change);
  // Scrolls the test's result (and its note) into view.
  void revealResult();
  Gtk::Label* _buildSectionTitle(const std::string& text);
  Gtk::Label* _buildSectionSubtitle();
  Gtk::Box* textField(const std::string& label, const std::string& help, const std::string& hint,
                      Gtk::Entry& entry);

  ScreenContext _context;
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
  std::optional<AISettings> _settings;
  std::optional<AISettings> _stored;  // as typedSettings() was when last read or saved
  int _questionsOpen = 0;
  bool _isLoading = true;
  bool _isTesting = false;
  std::optional<std::string> _testResult;
  bool _answeredWithoutStreaming = false;  // of the last test
  bool _revealResult = false;              // a new result waits to be scrolled into view
  bool _updating = false;  // controls being set from the state, not by the writer

  Gtk::Stack _stack;
  Gtk::Spinner _loadingSpinner;
  AppBar _appBar{"Settings"};
  Gtk::ScrolledWindow* _scroller = nullptr;
  Gtk::Widget* _scrolled = nullptr;  // what the scroller scrolls
  Gtk::Switch _enabled;
  Gtk::ComboBoxText _suggest;
  Gtk::Label _pauseLabel;
  Gtk::Scale _pause{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Switch _useStoryNotes;
  Gtk::Entry _apiUrl;
  Gtk::Entry _model;
  Gtk::Entry _apiKey;
  Gtk::Label _temperatureLabel;
  Gtk::Scale _temperature{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Label _maxTokensLabel;
  Gtk::Scale _maxTokens{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Switch _streamAnswers;
  Gtk::Button _testButton;
  Gtk::Box _testContent{Gtk::ORIENTATION_HORIZONTAL, 8};
  Gtk::Image _testIcon;
  Gtk::Spinner _testSpinner;
  Gtk::Label _testLabel{"Test Connection"};
  Gtk::Button _saveButton;
  Gtk::Box _result{Gtk::ORIENTATION_HORIZONTAL, 12};
  Gtk::Image _resultIcon;
  Gtk::Label _resultText;
  Gtk::Box _streamingNote{Gtk::ORIENTATION_HORIZONTAL, 12};
  Gtk::Button _turnOffStreaming{"Turn Off Streaming"};

  Gtk::FontButton _pageFont;
  Gtk::Label _columnLabel;
  Gtk::Scale _column{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Label _lineSpacingLabel;
  Gtk::Scale _lineSpacing{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Label _paragraphSpacingLabel;
  Gtk::Scale _paragraphSpacing{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Switch _spellChecking;
  Gtk::Switch _keepLineInMiddle;
  Gtk::FileChooserButton _backupsFolder;
  Gtk::SpinButton _keepLast;
  Gtk::SpinButton _keepDays;
  Gtk::ComboBoxText _spellLanguage;
};

}  // namespace plotloom
