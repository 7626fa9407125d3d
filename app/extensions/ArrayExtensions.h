#pragma once
// Operations on lists of objects: apply one member function with boolean arguments to every
// element, ask whether any element answers yes, and sum a float answer. Elements are pointers or
// smart pointers; the member function is called on each element in list order (virtually, so each
// element's own implementation runs). Nothing here keeps state.

#include <functional>
#include <memory>

// Yes as soon as one element answers yes (the later ones are not asked); no for an empty list.
template <class List, class Method>
bool logicalOrWithSelector(const List& list, Method method) {
    for (const auto& element : list)
        if (std::invoke(method, *element)) return true;
    return false;
}

template <class List, class Method>
void makeObjectsPerformSelectorWithBool(const List& list, Method method, bool value) {
    for (const auto& element : list) std::invoke(method, *element, value);
}

template <class List, class Method>
void makeObjectsPerformSelectorWithBool(const List& list, Method method, bool first, bool second) {
    for (const auto& element : list) std::invoke(method, *element, first, second);
}

// 0 plus each element's answer, in list order, in 32-bit float arithmetic.
template <class List, class Method>
float sumWithSelector(const List& list, Method method) {
    float sum = 0.0f;
    for (const auto& element : list) sum += static_cast<float>(std::invoke(method, *element));
    return sum;
}
