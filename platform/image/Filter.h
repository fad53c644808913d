#pragma once
// Filter: an image filter with named inputs — an input image under
// "inputImage" and scalar inputs such as "inputGain" — whose output image is
// a recipe built from the inputs (nothing is computed until it is rendered).
// Subclasses declare their scalar keys, set their defaults and build the
// output; they are made by name through FilterRegistry, which sets the
// defaults.  Filters hold no state between frames: make one per frame.
// Threading: one thread at a time; the output image may go anywhere.

#include "platform/image/FilterAttributes.h"
#include "platform/image/FilterImage.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

inline constexpr const char* kInputImageKey = "inputImage";

class Filter {
public:
    virtual ~Filter() = default;
    Filter(const Filter&) = delete;
    Filter& operator=(const Filter&) = delete;

    // The filter registered under `name` with its defaults set, or null.
    static std::shared_ptr<Filter> filterWithName(const std::string& name);

    const std::string& name() const { return m_name; }
    virtual const FilterAttributes& attributes() const = 0;

    const std::optional<FilterImage>& inputImage() const { return m_inputImage; }
    void setInputImage(std::optional<FilterImage> image) { m_inputImage = std::move(image); }

    // Scalar inputs by key; setting a key the filter does not have is refused.
    bool setValue(const std::string& key, double value);
    std::optional<double> value(const std::string& key) const;
    std::vector<std::string> inputKeys() const; // "inputImage" first, then the scalar keys

    virtual void setDefaults() { }
    // Absent while there is no input image.
    virtual std::optional<FilterImage> outputImage() const = 0;

protected:
    Filter(std::string name, std::vector<std::string> scalarKeys);
    double number(const std::string& key) const { return m_numbers.at(key); }

private:
    std::string m_name;
    std::optional<FilterImage> m_inputImage;
    std::vector<std::string> m_scalarKeys;
    std::map<std::string, double> m_numbers;
};
