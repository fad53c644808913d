/*
 * Registers a test filter under a name and checks that Filter::filterWithName builds it through
 * the registry with its defaults applied. The filter lists inputImage ahead of its declared keys,
 * refuses undeclared keys, and gives no output until an input image is set.
 */
#include "platform/image/Filter.h"
#include "platform/image/FilterRegistry.h"
#include "tests/platform/image/ImageTestHelpers.h"

#include <gtest/gtest.h>

namespace {

// Multiplies its input's colours by "inputScale".
class ScaleTestFilter : public Filter {
public:
    static std::shared_ptr<ScaleTestFilter> create() { return std::shared_ptr<ScaleTestFilter>(new ScaleTestFilter()); }
    static const FilterAttributes& customAttributes()
    {
        static const FilterAttributes attributes { "Scale", { FilterCategory::StillImage }, { { "inputScale", 0, 2, 1 } } };
        return attributes;
    }
    const FilterAttributes& attributes() const override { return customAttributes(); }
    void setDefaults() override { setValue("inputScale", 1); }
    std::optional<FilterImage> outputImage() const override
    {
        if (!inputImage())
            return std::nullopt;
        float s = float(number("inputScale"));
        // Coefficients {0, s, 0, 0} scale each colour channel by s. With s = 0.5, the values 100,
        // 50, 20 become 50, 25, 10, and alpha stays 255.
        return inputImage()->colorPolynomial({ 0, s, 0, 0 }, { 0, s, 0, 0 }, { 0, s, 0, 0 });
    }

private:
    // With the constructor private, create is the only way to build one. It passes the filter name
    // and its declared key list to Filter.
    ScaleTestFilter() : Filter("ScaleTestFilter", { "inputScale" }) { }
};

} // namespace

TEST(FilterRegistry, MakesFiltersByNameWithDefaultsAndKnownKeysOnly)
{
    FilterRegistry::shared().registerFilter(
        "ScaleTestFilter", ScaleTestFilter::customAttributes(), [] { return ScaleTestFilter::create(); });
    EXPECT_EQ(Filter::filterWithName("NoSuchFilter"), nullptr);

    auto filter = Filter::filterWithName("ScaleTestFilter");
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->name(), "ScaleTestFilter");
    EXPECT_EQ(filter->value("inputScale"), 1.0);
    EXPECT_EQ(filter->inputKeys(), (std::vector<std::string> { "inputImage", "inputScale" }));
    // inputGain was never declared, so setValue returns false and nothing is stored.
    EXPECT_FALSE(filter->setValue("inputGain", 3));
    EXPECT_FALSE(filter->value("inputGain").has_value());
    EXPECT_EQ(FilterRegistry::shared().attributes("ScaleTestFilter")->displayName, "Scale");

    EXPECT_FALSE(filter->outputImage().has_value());
    filter->setInputImage(imageOf(makeUniformBGRA(2, 2, { 100, 50, 20, 255 })));
    EXPECT_TRUE(filter->setValue("inputScale", 0.5));
    auto out = renderWhole(*filter->outputImage());
    EXPECT_EQ(pixelAt(*out, 1, 1), (Rgba { 50, 25, 10, 255 }));
}
