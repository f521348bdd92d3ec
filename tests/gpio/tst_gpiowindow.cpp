// The window on the GPIO driver (run with it through LD_LIBRARY_PATH, as a
// user picks it) against a gpio-sim chip of a real kernel: the chip is
// listed by its label and watched. Skipped where the kernel has no gpio-sim.
#include "GpioSim.h"
#include "MainUnit.h"
#include "RadioGroup.h"
#include "Readout.h"
#include "StatusBar.h"

#include <QComboBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <memory>

class GpioWindowTest : public QObject {
    Q_OBJECT
private slots:
    void listsAndWatchesTheChip()
    {
        if (!GpioSimChip::available())
            QSKIP("no gpio-sim in this kernel: scripts/kernel boots one that has it");
        GpioSimChip chip("CARD-WINDOW", 24);
        QVERIFY(chip.ok());
        const QString config = QDir::tempPath() + "/gpio-window-test.conf";
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("card label=CARD-WINDOW\n");
        file.close();
        qputenv("VELDRAN_GPIO_CONFIG", config.toLocal8Bit());

        TMainForm form;
        MainForm = &form; // as the program's start sets it
        form.show();
        QCOMPARE(form.CardCombo->count(), 1);
        QVERIFY(QRegularExpression(R"(^\[0\] CARD-WINDOW\([0-9A-F]{4,8}\)$)")
                    .match(form.CardCombo->itemText(0))
                    .hasMatch());
        form.SchemeRadios->SetItemIndex(0); // M3X
        form.CountRadios->SetItemIndex(0);  // 1 PPI
        QTest::mouseClick(form.GoButton, Qt::LeftButton);
        QCOMPARE(form.MainStatus->currentMessage(), QStringLiteral("Detecting COS IRQs..."));
        const auto shown = [&] { return readout(form) << form.MainStatus->currentMessage(); };
        const QString watching = QStringLiteral("Detecting COS IRQs...");
        QVERIFY(chip.set(9, true));
        QTRY_COMPARE_WITH_TIMEOUT(shown(), QStringList({"00 02 00", "", "", watching}), 10000);
        QVERIFY(chip.set(16, true));
        QTRY_COMPARE_WITH_TIMEOUT(shown(), QStringList({"00 02 01", "", "", watching}), 10000);
        QTest::mouseClick(form.StopButton, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(form.MainStatus->currentMessage(),
                                  QStringLiteral("IRQ request aborted."), 10000);
    }
};

QTEST_MAIN(GpioWindowTest)
#include "tst_gpiowindow.moc"
