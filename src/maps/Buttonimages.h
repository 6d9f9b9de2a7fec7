#pragma once

// The pictures map buttons show (ImageList24): 24 x 24 pixels each, drawn
// by the program itself when they are first asked for. A button stores only
// the index of its picture ("Ii"); picture 0 is empty and stands for "no
// picture" in the button dialog. An index without a picture (negative, or
// one a newer program knew) shows nothing and is kept as it is.

#include <QImage>

#include <vector>

class QPainter;

class TButtonImageList
{
public:
    static constexpr int kSize = 24;

    explicit TButtonImageList(std::vector<QImage> images) : m_images(std::move(images)) {}

    int Count() const { return int(m_images.size()); }
    int Width() const { return kSize; }
    int Height() const { return kSize; }
    bool HasImage(int index) const { return index >= 0 && index < Count(); }
    // A null image for an index without a picture.
    QImage Image(int index) const { return HasImage(index) ? m_images[size_t(index)] : QImage(); }
    // Draws picture index with its top left corner at (x, y); false, nothing
    // drawn, for an index without a picture.
    bool Draw(QPainter &painter, int x, int y, int index) const;

private:
    std::vector<QImage> m_images;
};

// The program's one list, made on first use. Safe before and after the
// application object exists (the pictures are images, not pixmaps).
const TButtonImageList &ImageList24();
