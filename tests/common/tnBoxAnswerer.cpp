/*
 * Lets a test answer modal message boxes by replacing the application's presenter. The replacement
 * queues the test's function and then enters the box's modal loop, which runs it;
 * collectMessageBoxes() supplies a ready-made function for this.
 */
#include "tnBoxAnswerer.h"

#include <QTimer>
#include <QtTest>

#include "core/tcPlatformData.h"
#include "core/tnMessageBoxes.h"

namespace
{
class tcAnsweringPresenter : public tnSystem::tcMessageBoxPresenter
{
public:
    explicit tcAnsweringPresenter(tnTest::tfMessageBoxAnswerer afAnswer) : mfAnswer(std::move(afAnswer)) {}
    void present(QMessageBox &arBox) override
    {
        // The queued call holds its own copy, so it does not depend on this presenter if the
        // answerer sets another one.
        tnTest::tfMessageBoxAnswerer fAnswer = mfAnswer;
        // Queued before exec(), which blocks until the box ends; the zero timer then fires inside
        // its loop.
        QTimer::singleShot(0, &arBox, [&arBox, fAnswer]() { fAnswer(arBox); });
        arBox.exec();
    }

private:
    tnTest::tfMessageBoxAnswerer mfAnswer;
};
} // namespace

void tnTest::collectMessageBoxes(QStringList &arTexts, QMessageBox::StandardButton aeAnswer)
{
    setMessageBoxAnswerer([&arTexts, aeAnswer](QMessageBox &arBox) {
        arTexts << arBox.text();
        arBox.done(aeAnswer);
    });
}

void tnTest::setMessageBoxAnswerer(tfMessageBoxAnswerer afAnswerer)
{
    if (afAnswerer)
        tnSystem::setMessageBoxPresenter(std::make_shared<tcAnsweringPresenter>(std::move(afAnswerer)));
    else
        tnSystem::setMessageBoxPresenter(nullptr);
}

bool tnTest::takePlatformDataNotice()
{
    // Recognised by a piece of its wording, so a change to the notice's text makes this return
    // false.
    return tcPlatformData::instance()->groupsNotice().contains(QLatin1String("is not configured on this machine"));
}
