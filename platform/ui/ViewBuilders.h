#pragma once
// ViewBuilders: the registry that stands in for nib files.  A view class
// that the design loads from a nib registers a builder under its nib name;
// loading an unknown name answers nothing.
// Threading: main thread only.

#include <functional>
#include <memory>
#include <string>

class View;

class ViewBuilders {
public:
    using Builder = std::function<std::shared_ptr<View>()>;

    static void registerBuilder(const std::string& nibName, Builder builder);
    static std::shared_ptr<View> build(const std::string& nibName);
    static bool has(const std::string& nibName);
    static void reset();
};
