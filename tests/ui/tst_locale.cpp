#include <QTest>
#include <clocale>

#include "window_test_support.hpp"

using namespace ui_test;

// Runs with LC_ALL=en_US.UTF-8: the separator comes from the locale, the key stays ",".
class LocaleTest : public QObject {
    Q_OBJECT
  private slots:
    void theApplicationKeepsTheUsersNumericLocale();
    void decimalKeyReadsCommaAndTypesTheLocaleSeparator();
};

void LocaleTest::theApplicationKeepsTheUsersNumericLocale() {
    // The window asks the C library at each key; Qt must not have reset LC_NUMERIC to "C".
    QCOMPARE(QString::fromLatin1(std::setlocale(LC_NUMERIC, nullptr)),
             qEnvironmentVariable("LC_ALL"));
    QCOMPARE(QString::fromUtf8(std::localeconv()->decimal_point), QStringLiteral("."));
}

void LocaleTest::decimalKeyReadsCommaAndTypesTheLocaleSeparator() {
    ui::Calculator window;
    QVERIFY(showAndActivate(window));
    pressKeys(window,
              {QStringLiteral("7"), QStringLiteral("8"), QStringLiteral(","), QStringLiteral("5")});
    QCOMPARE(readout(window), QStringLiteral("78.5"));
    QCOMPARE(window.findChild<QPushButton*>(QStringLiteral("Decimal"))->text(),
             QStringLiteral(","));
}

QUORVANE_WINDOW_TEST_MAIN(LocaleTest)
#include "tst_locale.moc"
