# Warnings are errors everywhere; the product adds no exceptions and hidden
# symbols.
add_library(veilsmith_warnings INTERFACE)
target_compile_options(veilsmith_warnings INTERFACE -Wall -Wextra -Werror -Wconversion
  -Wsign-conversion -Wshadow -Wnon-virtual-dtor -Wold-style-cast)

add_library(veilsmith_product_flags INTERFACE)
target_link_libraries(veilsmith_product_flags INTERFACE veilsmith_warnings)
target_compile_options(veilsmith_product_flags INTERFACE -fno-exceptions -fvisibility=hidden
  -fvisibility-inlines-hidden)
target_link_options(veilsmith_product_flags INTERFACE -Wl,--no-undefined -Wl,-z,relro -Wl,-z,now)

if(VEILSMITH_SANITIZE)
  add_compile_options(-fsanitize=${VEILSMITH_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${VEILSMITH_SANITIZE})
  if(VEILSMITH_SANITIZE MATCHES "address|undefined")
    add_compile_definitions(_GLIBCXX_ASSERTIONS)
  endif()
endif()
