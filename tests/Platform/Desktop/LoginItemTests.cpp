// LoginItem: the XDG autostart entry, its Exec quoting, and its file in a real temporary folder.
#include "Platform/Desktop/LoginItem.h"

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "tests/Platform/Desktop/FifoWatch.h"
#include "tests/Platform/Desktop/ScopedEnvironment.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

using quorl::desktop::LoginItem;
using quorl::desktop::testing::ScopedEnvironment;
using quorl::test::fileMode;
using quorl::test::readFile;
using quorl::test::TempDir;

namespace {

// LoginItem takes a QString path; this converts through the native narrow string.
QString qpath(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

// How a desktop environment reads an Exec value back: the string escapes first, then quoting, then the
// "%%" field code. Written from the rules, independent of the writer.
QStringList parseExec(const QString& value) {
    // The first pass handles the string escapes. A backslash before s, n, t or r becomes that
    // character, a backslash before anything else yields that character, and a lone trailing
    // backslash stays. For example, the text \\$ becomes \$, which the quoting pass then reads as
    // $.
    QString unescaped;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != u'\\' || i + 1 == value.size()) {
            unescaped += value[i];
            continue;
        }
        const QChar next = value[++i];
        unescaped += next == u's'   ? QChar(u' ')
                     : next == u'n' ? QChar(u'\n')
                     : next == u't' ? QChar(u'\t')
                     : next == u'r' ? QChar(u'\r')
                                    : next;
    }
    QStringList arguments;
    QString current;
    bool inArgument = false;
    bool quoted = false;
    // The second pass splits on spaces outside double quotes. Inside quotes, a backslash takes the
    // next character literally. An opening quote marks an argument as begun, so "" gives an empty
    // argument. Only the space separates arguments here.
    for (qsizetype i = 0; i < unescaped.size(); ++i) {
        const QChar c = unescaped[i];
        if (quoted) {
            if (c == u'\\' && i + 1 < unescaped.size()) {
                current += unescaped[++i];
            } else if (c == u'"') {
                quoted = false;
            } else {
                current += c;
            }
        } else if (c == u' ') {
            // A run of spaces yields no empty arguments, because inArgument is already false after
            // the first space.
            if (inArgument) arguments.append(current);
            current.clear();
            inArgument = false;
        } else {
            inArgument = true;
            if (c == u'"') {
                quoted = true;
            } else {
                current += c;
            }
        }
    }
    if (inArgument) arguments.append(current);
    // "%%" is reduced only after splitting, so /opt/100%%/quorl reads back as /opt/100%/quorl. No
    // other field code is expanded.
    for (QString& argument : arguments) argument.replace(QStringLiteral("%%"), QStringLiteral("%"));
    return arguments;
}

// Root writes into any folder; without CAP_DAC_OVERRIDE it obeys the mode bits like everyone else.
// Affects the calling thread only, and only while the object lives.
class WithoutDacOverride {
  public:
    WithoutDacOverride() {
        // For any user but root, nothing changes and dropped_ stays false.
        if (::geteuid() != 0) return;
        // Version 3 fills two data structs, one for capabilities 0-31 and one for 32-63. If the
        // read fails, nothing is dropped.
        if (::syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        // Both bits are below 32, so they sit in the first struct. Only the effective set is
        // cleared; the permitted set still allows putting them back.
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        // The destructor restores only what this capset actually changed.
        dropped_ = ::syscall(SYS_capset, &header_, reduced) == 0;
    }
    ~WithoutDacOverride() {
        if (dropped_) ::syscall(SYS_capset, &header_, saved_);
    }

  private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
    bool dropped_ = false;
};

}  // namespace

TEST(LoginItemExec, quotesAndEscapesAwkwardCommandLines) {
    struct Case {
        QStringList commandLine;
        QString exec;
    };
    // Each case gives the exact Exec text expected. For example, /opt/$HOME/quorl is quoted, the $
    // gets a backslash inside the quotes, and that backslash is doubled by the string escape,
    // giving "/opt/\\$HOME/quorl".
    const Case cases[] = {
        {{"/usr/bin/quorl"}, R"(/usr/bin/quorl)"},
        {{"/opt/My Apps/quorl"}, R"("/opt/My Apps/quorl")"},
        {{R"(/opt/say "hi"/quorl)"}, R"("/opt/say \\"hi\\"/quorl")"},
        {{"/opt/$HOME/quorl"}, R"("/opt/\\$HOME/quorl")"},
        {{"/opt/`id`/quorl"}, R"("/opt/\\`id\\`/quorl")"},
        {{R"(/opt/back\slash/quorl)"}, R"("/opt/back\\\\slash/quorl")"},
        {{"/opt/100%/quorl"}, R"(/opt/100%%/quorl)"},
        {{"/opt/100% sure/quorl"}, R"("/opt/100%% sure/quorl")"},
        {{"/opt/%f/quorl"}, R"(/opt/%%f/quorl)"},
        {{"/opt/it's/quorl"}, R"("/opt/it's/quorl")"},
        {{"/opt/a;b&c|d>e<f/quorl"}, R"("/opt/a;b&c|d>e<f/quorl")"},
        {{"~/bin/quorl"}, R"("~/bin/quorl")"},
        {{"/opt/x*?#()/quorl"}, R"("/opt/x*?#()/quorl")"},
        {{"/opt/tab\there/quorl"}, R"("/opt/tab\there/quorl")"},
        {{"/opt/new\nline/quorl"}, R"("/opt/new\nline/quorl")"},
        {{"/opt/caf\u00e9/quorl"}, "/opt/caf\u00e9/quorl"},
        {{"/usr/bin/quorl", "--background"}, R"(/usr/bin/quorl --background)"},
        {{"/usr/bin/quorl", ""}, R"(/usr/bin/quorl "")"},
        {{R"(/opt/A "$`\%" B/quorl)", "--x=a b"}, R"("/opt/A \\"\\$\\`\\\\%%\\" B/quorl" "--x=a b")"},
    };
    // The text must match, and it must also read back through parseExec to the same command line.
    // A change to the writer therefore still has to round-trip.
    for (const Case& c : cases) {
        const QString exec = LoginItem::execValue(c.commandLine);
        EXPECT_EQ(exec, c.exec) << c.commandLine.join(u'|').toStdString();
        EXPECT_EQ(parseExec(exec), c.commandLine) << exec.toStdString();
    }
}

TEST(LoginItemExec, theWholeEntry) {
    // The complete entry carries the same escaping. An empty result means the command line cannot
    // be represented.
    EXPECT_EQ(LoginItem::entryText(QStringLiteral("/home/ann/My $Apps/quorl")),
              QByteArray("[Desktop Entry]\n"
                         "Type=Application\n"
                         "Name=Quorl\n"
                         "Exec=\"/home/ann/My \\\\$Apps/quorl\"\n"
                         "Terminal=false\n"));
    // Control characters other than tab, line feed and carriage return have no escape in a desktop entry.
    EXPECT_TRUE(LoginItem::entryText(QStringLiteral("/opt/bell\a/quorl")).isEmpty());
    // Arguments are checked too: a DEL character in an argument also gives empty text.
    EXPECT_TRUE(LoginItem::entryText(QStringLiteral("/usr/bin/quorl"), {QStringLiteral("\x7f")}).isEmpty());
}

TEST(LoginItem, registerStatusUnregister) {
    TempDir home;
    // The autostart folder does not exist yet; registerItem has to create it.
    const auto file = home / "autostart" / "quorl.desktop";
    LoginItem item(qpath(file));
    const QString executable = QStringLiteral("/opt/Quorl App/quorl");

    EXPECT_EQ(item.status(executable), LoginItem::Status::notRegistered);
    ASSERT_EQ(item.registerItem(executable), std::nullopt);
    EXPECT_EQ(readFile(file), LoginItem::entryText(executable).toStdString());
    EXPECT_EQ(fileMode(file), 0644u);
    // The 0700 mode holds only for a folder that registerItem created itself; see the next test.
    EXPECT_EQ(fileMode(home / "autostart"), 0700u);  // made by us
    EXPECT_EQ(item.status(executable), LoginItem::Status::registered);

    // The executable moved, or another program wrote the file: registering again puts it right.
    EXPECT_EQ(item.status(QStringLiteral("/usr/bin/quorl")), LoginItem::Status::outdated);
    EXPECT_EQ(item.status(executable, {QStringLiteral("--background")}), LoginItem::Status::outdated);
    quorl::test::writeFile(file, "[Desktop Entry]\nExec=/somewhere/else\n");
    EXPECT_EQ(item.status(executable), LoginItem::Status::outdated);
    ASSERT_EQ(item.registerItem(executable), std::nullopt);
    EXPECT_EQ(item.status(executable), LoginItem::Status::registered);

    // Unregistering deletes the file. A second call, with nothing there, still returns no error.
    ASSERT_EQ(item.unregisterItem(), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(item.status(executable), LoginItem::Status::notRegistered);
    EXPECT_EQ(item.unregisterItem(), std::nullopt);  // nothing to remove is fine

    // Nothing but the entry is left behind: no temporary files.
    EXPECT_TRUE(std::filesystem::is_empty(home / "autostart"));
}

TEST(LoginItem, anExistingFolderKeepsItsMode) {
    TempDir home;
    std::filesystem::create_directory(home / "autostart");
    ::chmod((home / "autostart").c_str(), 0755);
    LoginItem item(qpath(home / "autostart" / "quorl.desktop"));
    ASSERT_EQ(item.registerItem(QStringLiteral("/usr/bin/quorl")), std::nullopt);
    EXPECT_EQ(fileMode(home / "autostart"), 0755u);
    EXPECT_EQ(fileMode(home / "autostart" / "quorl.desktop"), 0644u);
}

TEST(LoginItem, aReadOnlyFolderIsAnError) {
    TempDir home;
    const auto folder = home / "autostart";
    std::filesystem::create_directory(folder);
    LoginItem item(qpath(folder / "quorl.desktop"));
    // A first registration while the folder is writable leaves an entry that the failed calls must
    // not touch.
    ASSERT_EQ(item.registerItem(QStringLiteral("/usr/bin/quorl")), std::nullopt);
    ::chmod(folder.c_str(), 0555);
    {
        // Root ignores the 0555 mode, so the override is dropped for this scope only; the later
        // chmod back and checks run with it restored.
        WithoutDacOverride asAnOrdinaryUser;
        const auto writeError = item.registerItem(QStringLiteral("/usr/local/bin/quorl"));
        ASSERT_TRUE(writeError.has_value());
        // The error names the folder and carries the system's message.
        EXPECT_TRUE(writeError->contains(qpath(folder))) << writeError->toStdString();
        EXPECT_TRUE(writeError->contains(QStringLiteral("Permission denied"))) << writeError->toStdString();
        const auto removeError = item.unregisterItem();
        ASSERT_TRUE(removeError.has_value());
        EXPECT_TRUE(removeError->contains(QStringLiteral("Permission denied"))) << removeError->toStdString();
    }
    ::chmod(folder.c_str(), 0755);
    // The old entry is untouched and no temporary file is left.
    EXPECT_EQ(item.status(QStringLiteral("/usr/bin/quorl")), LoginItem::Status::registered);
    // Exactly one entry remains: the original file, with no temporary file left from the failed
    // write.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
}

TEST(LoginItem, aCommandLineThatCannotBeWrittenIsAnError) {
    TempDir home;
    LoginItem item(qpath(home / "quorl.desktop"));
    // The bell character has no escape, so registration fails before any file is created.
    const auto error = item.registerItem(QStringLiteral("/opt/bell\a/quorl"));
    ASSERT_TRUE(error.has_value());
    EXPECT_FALSE(std::filesystem::exists(home / "quorl.desktop"));
}

// What someone else put where the entry belongs is neither read nor replaced nor removed: a FIFO would
// block the reader (and with it the application's main thread) until something wrote to it.
TEST(LoginItem, somethingOtherThanAFileIsLeftAlone) {
    namespace fs = std::filesystem;
    TempDir home;
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        fs::file_type type;  // what stands at the path, followed through links
    };
    const Case cases[] = {
        {"a folder", [](const fs::path& path) { fs::create_directory(path); }, fs::file_type::directory},
        {"a link to a device", [](const fs::path& path) { fs::create_symlink("/dev/zero", path); },
         fs::file_type::character},
    };
    const QString executable = QStringLiteral("/usr/bin/quorl");
    for (const Case& c : cases) {
        const auto entry = home / "quorl.desktop";
        // Each case builds its own obstacle, and remove_all clears it so the next case starts from
        // an empty home.
        c.make(entry);
        LoginItem item(qpath(entry));
        EXPECT_EQ(item.status(executable), LoginItem::Status::notRegistered) << c.name;
        // Register and unregister both refuse, with the same message ending.
        for (const auto& error : {item.registerItem(executable), item.unregisterItem()}) {
            ASSERT_TRUE(error.has_value()) << c.name;
            EXPECT_TRUE(error->endsWith(QStringLiteral("is not a regular file; left as it is")))
                << error->toStdString();
        }
        // fs::status follows links, so the link case still shows the character device; nothing was
        // replaced or removed.
        EXPECT_EQ(fs::status(entry).type(), c.type) << c.name;
        fs::remove_all(entry);
    }
}

// The FIFO answers any reader at once, so code that opens it fails this test instead of hanging.
TEST(LoginItem, aFifoIsNeverOpened) {
    // The FIFO is tried both at the entry path itself and behind a relative link named elsewhere.
    for (const bool throughALink : {false, true}) {
        TempDir home;
        const auto entry = home / "quorl.desktop";
        quorl::test::FifoWatch fifo(throughALink ? home / "elsewhere" : entry);
        if (throughALink) std::filesystem::create_symlink("elsewhere", entry);
        LoginItem item(qpath(entry));
        const QString executable = QStringLiteral("/usr/bin/quorl");
        EXPECT_EQ(item.status(executable), LoginItem::Status::notRegistered) << throughALink;
        EXPECT_TRUE(item.registerItem(executable).has_value()) << throughALink;
        EXPECT_TRUE(item.unregisterItem().has_value()) << throughALink;
        EXPECT_EQ(fifo.stop(), 0) << throughALink;
        // After every call the FIFO, and the link when there is one, still stand.
        EXPECT_TRUE(std::filesystem::is_fifo(entry)) << throughALink;
        EXPECT_EQ(std::filesystem::is_symlink(entry), throughALink);
    }
}

TEST(LoginItem, livesInTheUsersAutostartFolder) {
    TempDir home;
    // HOME is pointed at the temporary folder so that the fallback path is known.
    ScopedEnvironment homeVariable("HOME", QByteArray::fromStdString(home.path().string()));
    {
        ScopedEnvironment config("XDG_CONFIG_HOME", QByteArray::fromStdString((home / "config").string()));
        EXPECT_EQ(LoginItem().filePath(), qpath(home / "config" / "autostart" / "quorl.desktop"));
    }
    // An empty value and a relative one are both ignored in favour of HOME/.config.
    for (const QByteArray& unusable : {QByteArray(), QByteArray("relative/config")}) {
        ScopedEnvironment config("XDG_CONFIG_HOME", unusable);
        EXPECT_EQ(LoginItem().filePath(), qpath(home / ".config" / "autostart" / "quorl.desktop"));
    }
}
