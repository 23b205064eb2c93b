/*
 * Checks that rotating an image which would lose quality waits for the user's answer, while a
 * lossless one goes ahead unasked. Both tests write a small picture into a temporary folder, call
 * rotateImagesAfterAsking and collect the ImageActionOutcome from its callback, which arrives
 * later through the event loop. The file's bytes or its swapped dimensions then show whether it
 * was really written.
 */
#include "browser/RotationQuestion.h"

#include "support/TestFiles.h"

#include <QImage>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

// Milliseconds: an upper bound for the polling checks, which go on as soon as their condition
// holds.
constexpr int Timeout = 30000;

QImage pattern()
{
    // The sides differ on purpose: a quarter turn makes 30x20 into 20x30, so the size alone proves
    // the turn. The channels stay in range, at most 29 * 8 = 232 and 19 * 12 = 228.
    QImage image(30, 20, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 8, y * 12, x < 15 ? 40 : 220));
    return image;
}

} // namespace

class RotationQuestionTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void lossyTurnAsksFirst_data();
    void lossyTurnAsksFirst();
    void losslessTurnAsksNothing();
};

void RotationQuestionTest::lossyTurnAsksFirst_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("the default leaves the file alone") << false;
    QTest::newRow("Rotate Anyway turns it") << true;
}

// A lossy WebP would be encoded again: the window asks, with the safe answer as the
// default, and the file is written only when the user says so.
void RotationQuestionTest::lossyTurnAsksFirst()
{
    QFETCH(bool, accept);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"photo.webp"_s);
    // Quality 80 makes Qt write a lossy WebP, the case that needs the question. Saving fails if Qt
    // has no WebP plugin.
    QVERIFY(pattern().save(path, "webp", 80));
    const QByteArray before = Test::readFile(path);
    QWidget window;
    window.show();
    // Empty until the callback runs, which tells "not finished" apart from "finished with nothing
    // written".
    std::optional<ImageActionOutcome> outcome;
    rotateImagesAfterAsking({QUrl::fromLocalFile(path)}, true, &window,
                            [&outcome](ImageActionOutcome done) { outcome = std::move(done); });
    QPointer<QMessageBox> box;
    // The assignment is repeated at each poll until the box turns up as a child of the window.
    QTRY_VERIFY_WITH_TIMEOUT((box = window.findChild<QMessageBox *>()) != nullptr, Timeout);
    QVERIFY(box->text().contains(u"“photo.webp”"_s));
    QCOMPARE(box->windowModality(), Qt::WindowModal);
    QPushButton *turn = nullptr;
    for (QAbstractButton *button : box->buttons()) {
        if (button->text() == u"Rotate Anyway"_s)
            turn = qobject_cast<QPushButton *>(button);
    }
    QVERIFY(turn != nullptr);
    // Pressing Enter must not rotate, so the default has to be another button.
    QVERIFY(box->defaultButton() != turn);
    QVERIFY(!outcome);
    // While the question is open, the file must still hold its old bytes.
    QCOMPARE(Test::readFile(path), before);
    if (accept)
        turn->click();
    else
        box->defaultButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), Timeout);
    if (accept) {
        QCOMPARE(outcome->written, QList<QUrl>{QUrl::fromLocalFile(path)});
        QCOMPARE(QImage(path).size(), QSize(20, 30));
    } else {
        // Declining still calls back, with neither written files nor errors, so a caller can tell
        // it from a failure.
        QVERIFY(outcome->written.isEmpty() && outcome->errors.isEmpty());
        QCOMPARE(Test::readFile(path), before);
    }
}

void RotationQuestionTest::losslessTurnAsksNothing()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"picture.png"_s);
    QVERIFY(pattern().save(path));
    QWidget window;
    window.show();
    std::optional<ImageActionOutcome> outcome;
    rotateImagesAfterAsking({QUrl::fromLocalFile(path)}, false, &window,
                            [&outcome](ImageActionOutcome done) { outcome = std::move(done); });
    QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), Timeout);
    // Looked for after the outcome has arrived, when no question can still be about to open for
    // this turn.
    QVERIFY(window.findChild<QMessageBox *>() == nullptr);
    QCOMPARE(outcome->written, QList<QUrl>{QUrl::fromLocalFile(path)});
    QCOMPARE(QImage(path).size(), QSize(20, 30));
}

} // namespace Vorel

QTEST_MAIN(Vorel::RotationQuestionTest)
#include "RotationQuestionTest.moc"
