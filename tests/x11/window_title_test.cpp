// The titles the X server holds for both windows and for Karvel's file
// dialog: exactly the captions the forms set, with nothing appended.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QFileDialog>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "exporter/tests/md_fixture.h"
#include "exporter/ui/UExportToErt.h"
#include "optimizer/ui/UOstrina.h"
#include "ui_common/application.h"

namespace {

namespace fs = std::filesystem;

// A connection of its own, so the title is what the server holds, not what
// Qt remembers.
class XServer {
 public:
  // With null arguments xcb takes the display from DISPLAY. xcb_connect returns an object even
  // when it fails, so the destructor disconnects without a check, and ok() has to be asked before
  // any request.
  XServer() : connection_(xcb_connect(nullptr, nullptr)) {}
  ~XServer() { xcb_disconnect(connection_); }
  bool ok() const { return xcb_connection_has_error(connection_) == 0; }

  // A window without the property, or with one of another type, gives an empty string; a failed
  // request gives "<no reply>", which no expected caption equals.
  std::string Title(WId window) {
    const xcb_atom_t name = Atom("_NET_WM_NAME");
    const xcb_atom_t utf8 = Atom("UTF8_STRING");
    // The length 4096 counts 32-bit units, so up to 16384 bytes of title come back in one reply.
    const auto cookie =
        xcb_get_property(connection_, 0, static_cast<xcb_window_t>(window), name, utf8, 0, 4096);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> reply(
        xcb_get_property_reply(connection_, cookie, nullptr), &free);
    if (!reply) return "<no reply>";
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       xcb_get_property_value_length(reply.get()));
  }

 private:
  xcb_atom_t Atom(const char* atom_name) {
    const auto cookie = xcb_intern_atom(connection_, 0, strlen(atom_name), atom_name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> reply(
        xcb_intern_atom_reply(connection_, cookie, nullptr), &free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  }

  xcb_connection_t* connection_;
};

// Waits until the server holds `expected` (Qt sends the title on its next
// pass of the event loop) and returns what it holds then.
std::string TitleOnServer(XServer& server, QWidget& window, const std::string& expected) {
  (void)QTest::qWaitFor([&] { return server.Title(window.winId()) == expected; }, 3000);
  // The wait's result is dropped: after a timeout the title is read once more, so the caller's
  // comparison shows what the server really held.
  return server.Title(window.winId());
}

class WindowTitleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // winId() is an X window only on the xcb platform, and each request needs a live connection;
    // elsewhere the tests are skipped, not failed.
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !server.ok()) {
      GTEST_SKIP() << "no X server";
    }
  }
  XServer server;
};

TEST_F(WindowTitleTest, KarvelCaptionAtStartAfterABuildAndOnItsFileDialog) {
  ui_common::SetUpApplication(QStringLiteral("Karvel"));
  karvel::testing::TempDir dir;
  const fs::path md = dir.path() / "1Cv7.MD";
  karvel::testing::MdFixture fixture;
  fixture.config_name = "Задача";
  fixture.entries = {{.report = false, .id = "7", .name = "Загрузка"},
                     {.report = false, .id = "8", .name = "Выгрузка"}};
  karvel::testing::WriteMd(md, fixture);

  karvel::TForm1 form;
  form.SetErrorBox(
      [](QWidget*, const QString& text, const QString&) { ADD_FAILURE() << text.toStdString(); });
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  EXPECT_EQ(TitleOnServer(server, form, " Karvel"), " Karvel");

  std::string dialog_title;
  form.SetFileChooser([&](QWidget* parent, const karvel::OpenDialogSettings& settings) {
    // Queued before the dialog opens, because the call below returns only when the dialog is
    // closed: the timer fires inside the dialog's own event loop, reads the title and rejects the
    // dialog.
    QTimer::singleShot(0, [&] {
      QWidget* dialog = QApplication::activeModalWidget();
      if (!dialog) return;
      const std::string expected = settings.title.toStdString();
      if (QTest::qWaitForWindowExposed(dialog))
        dialog_title = TitleOnServer(server, *dialog, expected);
      static_cast<QDialog*>(dialog)->reject();
    });
    karvel::TForm1::ChooseWithFileDialog(parent, settings);  // shown, then cancelled
    // The cancelled dialog's answer is dropped and the fixture's path is returned, so the build
    // goes on as if the file had been chosen.
    return std::optional<QString>(QString::fromStdU16String(md.u16string()));
  });
  form.findChild<QToolButton*>(QStringLiteral("RxSpeedButton1"))->click();
  // click() runs the chooser before it returns, so the title is set by now; it stays empty if no
  // modal dialog appeared.
  EXPECT_EQ(dialog_title, "Выбери файл метаданных (1Cv7.MD)");
  // Both fixture entries have report = false, hence 0 reports and 2 processings after the name.
  const std::string caption = " Karvel:  Задача          Отчетов: 0   Обработок: 2";
  EXPECT_EQ(TitleOnServer(server, form, caption), caption);
  form.close();
}

TEST_F(WindowTitleTest, OstrinaCaption) {
  ui_common::SetUpApplication(QStringLiteral("Ostrina"));
  ostrina::TForm1 form;
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  EXPECT_EQ(TitleOnServer(server, form, "  Ostrina"), "  Ostrina");
}

}  // namespace
