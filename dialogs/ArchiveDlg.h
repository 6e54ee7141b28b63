#pragma once
// "Archive Parameters": where and how archive files are written. "Data Folder..." and
// "Job Folder..." choose through the folder picker; the job folder is chosen inside the data
// folder and kept by its name. "OK" corrects the entries and gives the settings out.

#include "app/ConfigurationSettings.h"
#include "dialogs/ParameterDlg.h"
#include "transport/LogLevel.h"

#include <functional>
#include <string_view>

class PathLabel;
class MessageLog;
class QLineEdit;
class QPushButton;

class ArchiveDlg : public ParameterDlg
{
    Q_OBJECT

public:
    static constexpr int TEMPLATE_WIDTH_DLU = 216;
    static constexpr int TEMPLATE_HEIGHT_DLU = 82;

    // Opens a folder picker with the title, limited to strRoot when it is not empty; returns the
    // chosen folder's native path, empty when cancelled.
    using FolderChooser = std::function<QString(const QString& strTitle, const QString& strRoot)>;

    // pLog receives the dialog's errors; it may be null.
    ArchiveDlg(const ConfigurationSettings& settings, MessageLog* pLog, QWidget* pParent = nullptr);

    // Replaces the folder picker (tests).
    void SetFolderChooser(FolderChooser fnChooser) { m_fnChooseFolder = std::move(fnChooser); }

    const ConfigurationSettings& GetSettings() const { return m_settings; }

    static bool Run(QWidget* pParent, ConfigurationSettings& settings, MessageLog& log);

    void OnDataFolder();
    void OnJobFolder();

protected:
    void OnOk() override;

private:
    void Log(std::string_view strMessage, LogLevel level);
    void ShowFolders();

    ConfigurationSettings m_settings;
    MessageLog* m_pLog;
    FolderChooser m_fnChooseFolder;
    std::string m_strDataFolder; // as stored: composed or native
    std::string m_strJobFolder;  // a name
    QPushButton* m_pDataButton = nullptr;
    PathLabel* m_pDataLabel = nullptr;
    QPushButton* m_pJobButton = nullptr;
    PathLabel* m_pJobLabel = nullptr;
    QLineEdit* m_pFileTag = nullptr;
    QLineEdit* m_pFileTime = nullptr;
};
