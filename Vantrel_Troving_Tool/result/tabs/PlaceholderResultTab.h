#pragma once

#include "platform/ViewController.h"
#include "result/tabs/TrovPresentable.h"

namespace vtt {

// A tab that shows nothing and answers every call by doing nothing: it
// stands in for a tab kind whose window is not part of this build.
class PlaceholderResultTab final : public ViewController, public TrovPresentable {
    Q_OBJECT
public:
    explicit PlaceholderResultTab(bool selectable = true, QObject *parent = nullptr)
        : ViewController(parent), m_selectable(selectable)
    {
    }

    QWidget *tabView() override { return view(); }
    bool isSelectable() const override { return m_selectable; }
    void present(const Trov &) override {}
    void updateDataFormats(const Trov &) override {}
    void updateRenderedImage(const Trov &) override {}
    TrovPresentable *setContentView(QWidget *) override { return this; }
    void layoutContentView(QWidget *) override {}
    void removeContentView() override {}
    void selectPreferredFormat() override {}
    void reset() override {}
    void selectFormatOfType(TrovOutputFormatV2::FormatType) override {}
    void selectFirstRow() override {}
    void selectLastRow() override {}

private:
    bool m_selectable;
};

} // namespace vtt
