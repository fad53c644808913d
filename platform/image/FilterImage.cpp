/*
 * Builds image recipes without touching pixels: each method makes a fresh ImageNode of one kind,
 * sets its extent, links the node or nodes it reads, and wraps it in a new FilterImage, leaving
 * the receiver unchanged. Nodes are never changed after they are built, so chains form a graph
 * whose nodes several images can share. Each extent is worked out here from the inputs: a source
 * takes its buffer's size, a constant is infinite, a crop intersects, compositing takes the union,
 * and the per-pixel steps keep their input's extent.
 */
#include "platform/image/FilterImage.h"

#include <cmath>

std::optional<FilterImage> FilterImage::withPixelBuffer(std::shared_ptr<const PixelBuffer> buffer)
{
    if (!buffer)
        return std::nullopt;
    auto node = std::make_shared<ImageNode>();
    node->kind = ImageNode::Kind::Source;
    node->extent = { 0, 0, buffer->width(), buffer->height() };
    node->buffer = std::move(buffer);
    return FilterImage(std::move(node));
}

FilterImage FilterImage::withColor(ImageColor color)
{
    auto node = std::make_shared<ImageNode>();
    node->kind = ImageNode::Kind::Constant;
    node->extent = PixelRect::infinite();
    // Stored premultiplied, like every node's colours: red 1 at alpha 0.5 becomes 0.5, 0, 0, 0.5.
    node->color = { color.red * color.alpha, color.green * color.alpha, color.blue * color.alpha, color.alpha };
    return FilterImage(std::move(node));
}

FilterImage FilterImage::croppedToRect(const ImageRect& rect) const
{
    auto node = std::make_shared<ImageNode>();
    node->kind = ImageNode::Kind::Crop;
    // The rectangle is widened to whole pixels and then intersected, so a crop can shrink the
    // extent but never grow it.
    node->extent = m_node->extent.intersection(PixelRect::covering(rect));
    node->input = m_node;
    return FilterImage(std::move(node));
}

FilterImage FilterImage::convolved3x3(const std::array<float, 9>& weights, float bias) const
{
    auto node = std::make_shared<ImageNode>();
    node->kind = ImageNode::Kind::Convolution;
    node->extent = m_node->extent;
    node->input = m_node;
    node->weights = weights;
    node->bias = bias;
    return FilterImage(std::move(node));
}

FilterImage FilterImage::compositedOver(const FilterImage& background) const
{
    auto node = std::make_shared<ImageNode>();
    node->kind = ImageNode::Kind::SourceOver;
    // The union is used because pixels covered only by the background still show it.
    node->extent = m_node->extent.unionWith(background.m_node->extent);
    node->input = m_node;
    node->background = background.m_node;
    return FilterImage(std::move(node));
}

FilterImage FilterImage::colorPolynomial(const std::array<float, 4>& red, const std::array<float, 4>& green,
    const std::array<float, 4>& blue, const std::array<float, 4>& alpha) const
{
    auto node = std::make_shared<ImageNode>();
    node->kind = ImageNode::Kind::Polynomial;
    node->extent = m_node->extent;
    node->input = m_node;
    node->coefficients = { red, green, blue, alpha };
    return FilterImage(std::move(node));
}

FilterImage FilterImage::colorCube(std::shared_ptr<const ColorCube> cube) const
{
    // Without a cube, no node is added and the same image is returned.
    if (!cube)
        return *this;
    auto node = std::make_shared<ImageNode>();
    node->kind = ImageNode::Kind::Cube;
    node->extent = m_node->extent;
    node->input = m_node;
    node->cube = std::move(cube);
    return FilterImage(std::move(node));
}
