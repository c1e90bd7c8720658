#pragma once

#include "storage/Settings.h"

#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace quorvane {

class Decoration;
class ListBox;
class MidiPort;
class MouseUpCheckBox;
class Pedalboard;
class TForm2;
class TrayIcon;
class UserServices;

// Makes the tray icon for the main window, owned by it; nullptr for a run without one.
using TrayFactory = std::function<TrayIcon*(QWidget* mainWindow)>;

// The main window: the slot list, the editor of the selected slot, the indicator, the test
// button, the device box and the commands. Creating it runs the start-up (FormCreate),
// destroying it the shut-down (FormDestroy). While it lives it binds the core's hooks, the
// preset refresh and caption hooks and the plain message box.
class TForm1 final : public QWidget {
    Q_OBJECT
public:
    TForm1(UserServices& services, MidiPort& midi, Pedalboard& pedals, SettingsLocation where,
           const TrayFactory& makeTray, QWidget* parent = nullptr);
    ~TForm1() override;

    // The About box, created after the main window.
    void SetAboutBox(TForm2* about) { Form2 = about; }

    // Slot of the selected row to the editor, with the editor's enabling.
    void ShowSlot();
    // Editor to the slot of the selected row, then its row text and parameter captions.
    void StoreEditor();
    // The row's text from its slot; the selection stays.
    void UpdateSlotRow(std::uint8_t row);
    // The parameter captions and the enabling of ListBox3 from the slot's kind.
    void UpdateParamLabels(std::uint8_t row);

    void ListBox1Click() { StoreEditor(); }
    void ListBox2Click() { StoreEditor(); }
    void ListBox3Click() { StoreEditor(); }
    void ListBox4Click() { StoreEditor(); }
    void ListBox5Click() { ShowSlot(); }
    void CheckBox1MouseUp();
    void BitBtn1Click();
    void ComboBox1Change();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Quit1Click();

    // The pedal indicator: item index 0-14 marked, -1 none. Runs no handler.
    void SetIndicator(int index);

    ListBox* ListBox1 = nullptr; // message kind
    ListBox* ListBox2 = nullptr; // first parameter
    ListBox* ListBox3 = nullptr; // second parameter
    ListBox* ListBox4 = nullptr; // channel
    ListBox* ListBox5 = nullptr; // the slot list
    MouseUpCheckBox* CheckBox1 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QGroupBox* RadioGroup1 = nullptr;
    std::array<QRadioButton*, 15> RadioItems{};
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label7 = nullptr;
    TrayIcon* TrayIcon1 = nullptr;
    TForm2* Form2 = nullptr;

signals:
    // The window was closed: the program ends.
    void Closed();

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateControls();
    void BindHooks();
    void UnbindHooks();
    void FormCreate();
    void FormDestroy();
    void SetCaption(QLabel* label, const QString& text);
    void SetDeviceBoxText();
    void DeviceTextEdited();
    void RefreshAfterPresetLoad();
    // Runs a handler under the default error handler: an exception ends the handler, is
    // shown, and the program goes on.
    void Guarded(const std::function<void()>& handler);
    auto Guard(void (TForm1::*handler)()) {
        return [this, handler] { Guarded([this, handler] { (this->*handler)(); }); };
    }

    UserServices& services_;
    MidiPort& midi_;
    Pedalboard& pedals_;
    SettingsLocation where_;
    bool destroyed_ = false;
};

} // namespace quorvane
