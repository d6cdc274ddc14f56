# Shortcuts for the scripts; the scripts are the source of truth.
.PHONY: all test demo deps format clean
all:
	cmake --preset release >/dev/null && cmake --build --preset release
test:
	bash scripts/test.sh
demo:
	bash scripts/demo.sh
deps:
	bash scripts/deps.sh
format:
	git ls-files '*.h' '*.cpp' | xargs clang-format -i
clean:
	rm -rf build
