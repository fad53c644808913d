/*
 * Makes each PreviewView owned by a shared_ptr, the only route to its private constructor.
 */
#include "app/core/capture/PreviewView.h"

std::shared_ptr<PreviewView> PreviewView::create()
{
    return std::shared_ptr<PreviewView>(new PreviewView());
}
