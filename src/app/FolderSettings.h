#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class LibraryStore;
class QCheckBox;
class QFileDialog;
class QPushButton;
class QVBoxLayout;
class UserDefaults;

// The settings window's Folders pane: which folders the library covers.
//
// "Standard folders" has a switch per standard folder, on unless its path is
// in "library.disabledDefaultFolders"; "Additional folders" lists the paths of
// "library.extraFolders" (the home folder shown as "~"), each with a button
// that removes it, and "Add Folder…", which asks for one or several folders.
// Every change is stored at once; the library goes on showing the old folders
// until it reloads, so after a change the pane offers "Rescan Now". Values of
// the wrong type read as empty lists; a listed folder that no longer exists
// is shown like any other and can be removed.
class FolderSettings : public QWidget {
    Q_OBJECT
public:
    FolderSettings(LibraryStore& store, UserDefaults& defaults, QWidget* parent = nullptr);

    const QStringList& extra() const { return m_extra; }
    const QSet<QString>& disabled() const { return m_disabled; }
    // A folder setting was changed and the library not rescanned from here since.
    bool isDirty() const { return m_dirty; }

    // Removes every entry equal to `path` from the additional folders and stores them.
    void remove(const QString& path);
    // Asks for folders (chooseFolders); when the user confirms, adds those not
    // listed yet, in the order chosen, and stores the list, also when nothing
    // was new. A cancel changes nothing.
    void addFolder();
    // What flipping a standard folder's switch does.
    void setStandardFolderEnabled(const QString& path, bool enabled);
    // "Rescan Now": the library reloads its folders.
    void rescan();

    // The folder picker: the chosen folders' paths in order, or nothing when
    // the user cancels. Shows makeFolderDialog by default; tests replace it.
    std::function<std::optional<QStringList>(QWidget* parent)> chooseFolders;
    // A modal folder dialog that picks several folders at once, with the
    // prompt "Add".
    static QFileDialog* makeFolderDialog(QWidget* parent);

    // A path with the home folder's path shown as "~" (only where the path is
    // the home folder or lies inside it).
    static QString displayPath(const QString& path, const QString& homePath);

    QCheckBox* standardSwitch(const QString& path) const;
    // The rows of the additional folders, in list order.
    QList<QWidget*> extraRows() const;
    QPushButton* addButton() const { return m_add; }
    QPushButton* rescanButton() const { return m_rescan; }

private:
    void save();
    void storeDisabled();
    void showExtra();
    void setDirty(bool dirty);

    LibraryStore& m_store;
    UserDefaults& m_defaults;
    QStringList m_extra;
    QSet<QString> m_disabled;
    bool m_dirty = false;
    QList<QCheckBox*> m_switches;
    QWidget* m_extraRows = nullptr;
    QVBoxLayout* m_extraLayout = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_rescan = nullptr;
};
