/*
 * Turns a style name into an application palette and applies it. Each table entry gives a style's
 * base colours, and BuildPalette derives the other palette roles from them. A name not in the
 * table gets Fusion's standard palette, and IsStyleRegistered also accepts kSystemStyleName.
 * TrySetStyle switches the application to the Fusion style, installs the palette and records the
 * name that ActiveStyleName reports.
 */
#include "app/UfmainStyles.h"

#include "shell/Dialogs.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

namespace {

// A style is a handful of base colours; the palette's other roles are
// derived from them.
struct TStyleColors
{
    // Matched exactly and case-sensitively by FindStyle; shown in the names list as written.
    const char *name;
    QRgb window;
    QRgb base;
    QRgb text;
    QRgb button;
    QRgb highlight;
    // Chooses the dark-theme derivations: lighter base for alternate rows, tool tips from the
    // window colour, black shadow, dimmed disabled text.
    bool dark;
};

// RegisteredStyleNames lists these in this order after the system name; with a duplicate name only
// the first entry would ever be found.
const TStyleColors kStyles[] = {
    {"Amethyst Kamri", 0xe8e2ee, 0xfbf9fd, 0x2a2030, 0xdcd2e6, 0x8a5fb0, false},
    {"Aqua Graphite", 0x3c4146, 0x2c3034, 0xe6e9ec, 0x4a5056, 0x3fa9c9, true},
    {"Aqua Light Slate", 0xe3e8ec, 0xffffff, 0x1e2a33, 0xd4dce2, 0x2f9cbf, false},
    {"Auric", 0x3a3836, 0x2a2826, 0xf0ead8, 0x4a4642, 0xd9a22e, true},
    {"Cobalt XEMedia", 0x2e3440, 0x232831, 0xe3e8f0, 0x3b4252, 0x3b6fd6, true},
    {"Emerald Light Slate", 0xe3e8ec, 0xffffff, 0x1e2a24, 0xd4dce2, 0x2e9e5e, false},
    {"Golden Graphite", 0x3c4146, 0x2c3034, 0xeceae4, 0x4a5056, 0xd8a531, true},
    {"Iceberg Classico", 0xedf2f7, 0xffffff, 0x1b2631, 0xdde6ef, 0x5b93cf, false},
    {"Lavender Classico", 0xece9f3, 0xffffff, 0x251f33, 0xdedaea, 0x7b70c0, false},
    {"Light", 0xf3f3f3, 0xffffff, 0x1a1a1a, 0xe6e6e6, 0x0078d7, false},
    {"Luna", 0xece9d8, 0xffffff, 0x000000, 0xe3e0cf, 0x316ac5, false},
    {"Obsidian", 0x2b2b2b, 0x1f1f1f, 0xe8e8e8, 0x3a3a3a, 0x4a6fa5, true},
    {"Onyx Blue", 0x33383f, 0x262a30, 0xe4e8ee, 0x424851, 0x3d8fd1, true},
    {"Ruby Graphite", 0x3c4146, 0x2c3034, 0xeceaea, 0x4a5056, 0xc0392b, true},
    {"Sapphire Kamri", 0xe1e7f0, 0xfafcff, 0x1a2438, 0xd2dbe8, 0x2f5fa8, false},
    {"Silver", 0xe6e6e6, 0xffffff, 0x202020, 0xd8d8d8, 0x6f8299, false},
    {"Sky", 0xe8f1fa, 0xffffff, 0x16263a, 0xd7e6f5, 0x3d9be9, false},
    {"Slate Classico", 0xe2e5e8, 0xffffff, 0x1f262c, 0xd3d7db, 0x5d7285, false},
    {"Smokey Quartz Kamri", 0xe7e2de, 0xfbf9f7, 0x2b2522, 0xd9d1cb, 0x8a7266, false},
    {"Turquoise Gray", 0x3e4447, 0x2f3437, 0xe6ecec, 0x4c5357, 0x1aa08a, true},
    {"Windows10", 0xf0f0f0, 0xffffff, 0x000000, 0xe1e1e1, 0x0078d7, false},
    {"Windows10 Dark", 0x2b2b2b, 0x1e1e1e, 0xf0f0f0, 0x3c3c3c, 0x0078d7, true},
    {"Windows10 SlateGray", 0x4a5560, 0x3b444d, 0xeef1f4, 0x58646f, 0x0078d7, true},
};

// Linear search; null when no entry matches, which StylePalette treats as the Fusion fallback.
const TStyleColors *FindStyle(const QString &name)
{
    for (const TStyleColors &s : kStyles) {
        if (name == QLatin1String(s.name))
            return &s;
    }
    return nullptr;
}

QPalette BuildPalette(const TStyleColors &s)
{
    const QColor window(s.window);
    const QColor base(s.base);
    const QColor text(s.text);
    const QColor button(s.button);
    const QColor highlight(s.highlight);
    // Lightness runs 0..255; for example 0x0078d7 has lightness (215+0)/2 = 107, so its
    // highlighted text is white.
    const QColor highlightedText = highlight.lightness() > 150 ? QColor(Qt::black) : QColor(Qt::white);
    const QColor disabledText = s.dark ? text.darker(170) : text.lighter(300);

    // This constructor fills every role from the button and window colours; the calls below then
    // override most of them.
    QPalette p(button, window);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, s.dark ? base.lighter(115) : window.lighter(104));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::red);
    p.setColor(QPalette::Highlight, highlight);
    p.setColor(QPalette::HighlightedText, highlightedText);
    p.setColor(QPalette::ToolTipBase, s.dark ? window.lighter(130) : QColor(0xffffe1));
    p.setColor(QPalette::ToolTipText, s.dark ? text : QColor(Qt::black));
    p.setColor(QPalette::PlaceholderText, disabledText);
    p.setColor(QPalette::Link, s.dark ? highlight.lighter(140) : highlight.darker(120));
    p.setColor(QPalette::Light, button.lighter(150));
    p.setColor(QPalette::Midlight, button.lighter(115));
    p.setColor(QPalette::Mid, button.darker(130));
    p.setColor(QPalette::Dark, button.darker(160));
    p.setColor(QPalette::Shadow, s.dark ? QColor(Qt::black) : button.darker(300));
    // Only the Disabled group is changed here, so active and inactive text keep the normal text
    // colour.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Highlight, button.darker(120));
    return p;
}

// Function-local static, made on first use; it keeps the system name until a TrySetStyle call
// succeeds.
QString &ActiveName()
{
    static QString name = QLatin1String(kSystemStyleName);
    return name;
}

} // namespace

QStringList RegisteredStyleNames()
{
    QStringList names{QLatin1String(kSystemStyleName)};
    for (const TStyleColors &s : kStyles)
        names.append(QLatin1String(s.name));
    return names;
}

bool IsStyleRegistered(const QString &name)
{
    return name == QLatin1String(kSystemStyleName) || FindStyle(name);
}

QPalette StylePalette(const QString &name)
{
    if (const TStyleColors *s = FindStyle(name))
        return BuildPalette(*s);
    // The system name and unknown names get Fusion's standard palette; the style object is deleted
    // once its palette is copied, and a default QPalette is used if Fusion cannot be created.
    QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion"));
    const QPalette p = fusion ? fusion->standardPalette() : QPalette();
    delete fusion;
    return p;
}

bool TrySetStyle(const QString &name, QWidget *owner)
{
    // An unknown name shows an error and leaves the style, palette and active name unchanged.
    if (!IsStyleRegistered(name)) {
        ShowMessageError(owner, QStringLiteral("Стиль оформления \"") + name + QStringLiteral("\" не найден"),
                         QStringLiteral("Ошибка"));
        return false;
    }
    // Without a QApplication there are no widgets to restyle; this returns false without a
    // message.
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app)
        return false;
    // Fusion is set only when another style is active; the palette is applied after the switch so
    // it is the one left in force.
    if (QApplication::style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0)
        QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setPalette(StylePalette(name));
    ActiveName() = name;
    return true;
}

// The name from the last successful TrySetStyle, or the system name before any.
QString ActiveStyleName()
{
    return ActiveName();
}
